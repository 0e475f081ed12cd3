#pragma once

#include <QWidget>

namespace qg {

// The About pane: the mark, the name, the edition, version and build, the one-line
// description, the maker's line, the site's pages and the contact address.
class AboutView : public QWidget {
    Q_OBJECT
  public:
    explicit AboutView(QWidget* parent = nullptr);
};

}  // namespace qg
