#pragma once

#include "Model/URL.hpp"

#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;

namespace qg {

// The "Open URL" panel: a floating panel where an address, a bare domain or search
// words are typed and sent into routing as if clicked. Return opens, Alt+Return sends
// the link to the picker, Escape or the close button closes. It keeps no history.
class LauncherPanel : public QWidget {
    Q_OBJECT
  public:
    // What a submitted link does (route it, with the always-pick flag and the activation
    // token for the browser that opens it; empty: none).
    using Submit = std::function<void(const URL& url, bool alwaysPick, const std::string& activationToken)>;

    LauncherPanel(std::string prefill, std::string searchURL, Submit submit, QWidget* parent = nullptr);

    // The clipboard's text when it is fit to prefill the field: trimmed, at most 4095
    // characters, an address without a scheme or with http or https.
    static std::optional<std::string> prefill(const std::optional<std::string>& clipboard);
    // Where the panel's top-left corner goes: centred across the area, its lower edge
    // 12 % of the area's height above the middle (screen coordinates grow downwards).
    static QPoint placement(const QRect& area, const QSize& panel);

    QString text() const;
    QString preview() const;

    // The activation token a submit hands on, asked while the panel is still shown: the
    // key that submitted is the user's action the browser takes the focus for. The
    // default asks the compositor (empty off Wayland).
    std::function<std::string(QWidget*)> activationForSubmit;

  Q_SIGNALS:
    // Escape or the close button: the focus goes back to where it was.
    void dismissed();
    // A submit with nothing usable (the panel stays open).
    void refused();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void submit(bool alwaysPick);
    void updatePreview();

    std::string searchURL_;
    Submit submit_;
    QLineEdit* field_;
    QLabel* preview_;
};

}  // namespace qg
