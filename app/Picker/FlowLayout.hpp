#pragma once

#include <QLayout>
#include <QList>
#include <QSize>

#include <optional>
#include <vector>

namespace qg {

// Places its items side by side at their ideal sizes and wraps onto further lines when
// the width runs out; items are centred vertically within their line.
class FlowLayout : public QLayout {
  public:
    struct Row {
        std::vector<int> items;
        int width = 0;
        int height = 0;
    };

    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The lines for the given item sizes; no width means one unlimited line.
    static std::vector<Row> arrange(std::optional<int> width, const std::vector<QSize>& sizes, int spacing);
    // Width of the widest line and the lines' heights with the gaps between them.
    static QSize fittingSize(const std::vector<Row>& rows, int spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    std::vector<QSize> itemSizes() const;

    QList<QLayoutItem*> items_;
    int gap_;
};

}  // namespace qg
