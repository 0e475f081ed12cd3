#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QString>

#include <functional>

namespace qg {

// A capsule-shaped chip: filled with the accent colour when on.
class Capsule : public QAbstractButton {
  public:
    Capsule(const QString& title, bool on, bool large, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool on_;
    bool large_;
};

// A borderless button showing a symbol, optionally with a title, in one colour.
class SymbolButton : public QAbstractButton {
  public:
    SymbolButton(const QString& symbol, const QString& title, double fontSize, const QColor& color,
                 std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QString& symbolName() const { return symbol_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    double fontSize_;
    QColor color_;
};

// A segment of `Segmented` as a screen reader sees it; it draws nothing.
class SegmentButton : public QAbstractButton {
  public:
    using QAbstractButton::QAbstractButton;

  protected:
    void paintEvent(QPaintEvent*) override {}
};

// Segments side by side, one of them chosen.
class Segmented : public QWidget {
  public:
    Segmented(QStringList titles, int chosen, bool large, std::function<void(int)> choose, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QStringList& titles() const { return titles_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::vector<QRect> segments() const;
    QStringList titles_;
    int chosen_;
    bool large_;
    std::function<void(int)> choose_;
};

// The text as it wraps at the width, in at most `lines` lines: a longer text ends its last
// line with "…". Line breaks in the text count as lines.
QString limitedToLines(const QString& text, const QFont& font, int width, int lines);

// One line of text cut to the width it is given.
class ElidedLabel : public QLabel {
  public:
    ElidedLabel(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode);
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Qt::TextElideMode mode_;
};

// A small round button with a cross in it.
class CloseButton : public QAbstractButton {
  public:
    CloseButton(bool large, std::function<void()> action, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool large_;
};

}  // namespace qg
