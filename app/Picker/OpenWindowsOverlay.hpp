#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Catalog/ProfileAvatar.hpp"
#include "Model/BrowserTarget.hpp"
#include "Picker/OpenWindowsModel.hpp"

#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The picker's open-windows panel: a progress line while the windows are read, then the
// windows grouped under browser and profile, the browsers that could not be listed with
// what to do about it, and a keyboard hint. Draws one `OpenWindowsModel`; keeps only the
// row under the pointer. Main thread only.
class OpenWindowsOverlay : public QWidget {
  public:
    struct Actions {
        std::function<void(const OpenWindows::Entry&)> choose;
        std::function<void()> close;
        std::function<void()> reload;
    };
    using IconOf = std::function<QIcon(const BrowserTarget&)>;
    using AvatarOf = std::function<std::optional<ProfileAvatar>(const BrowserTarget&)>;

    OpenWindowsOverlay(std::shared_ptr<OpenWindowsModel> model, BrowserCatalog catalog, bool large, IconOf icon,
                       AvatarOf avatar, Actions actions, QWidget* parent = nullptr);

    // Brings the panel in line with the model and the keyboard focus: the content is
    // rebuilt when the model's data changed, otherwise only the highlight and the hint.
    void refresh(bool focused);

    // The row of the entry at a position of the model's entries; for scrolling and tests.
    QWidget* rowWidget(int position) const;
    bool isHighlighted(int position) const;
    const std::optional<std::string>& hovered() const { return hovered_; }
    // The pointer entered or left a row (the rows call these).
    void rowEntered(int position);
    void rowLeft(int position);

    // The detail line of a window: its tab count and the first tabs' titles.
    static QString detailText(const OpenWindows::Window& window, bool large);
    // The title of a group header: the browser's name and the profile it stands for, and
    // which of the browser's processes where it runs several.
    static QString groupTitle(const OpenWindows::Group& group, const BrowserCatalog& catalog);
    // A window row's detail line: the display its process runs on, when another than this
    // application's, then `detailText`.
    static QString entryDetail(const OpenWindows::Entry& entry, bool large);
    // The command line that starts the browser of a portless issue with a DevTools port the
    // browser picks, on the issue's own data folder.
    static std::string remedyCommand(const OpenWindowsModel::Issue& issue);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();
    // The keyboard hint, its keys named for this desktop.
    QString hintText() const;
    QWidget* headerRow();
    QWidget* content();
    QWidget* groupHeader(const OpenWindows::Group& group);
    QWidget* windowRow(const OpenWindows::Entry& entry, int position);
    QWidget* issueRow(const OpenWindowsModel::Issue& issue);
    void scrollToSelection();

    std::shared_ptr<OpenWindowsModel> keep_;
    OpenWindowsModel& model_;
    BrowserCatalog catalog_;
    bool large_;
    bool focused_ = false;
    IconOf icon_;
    AvatarOf avatar_;
    Actions actions_;
    std::optional<std::string> hovered_;

    // What the content was built from.
    std::optional<OpenWindowsModel::Phase> builtPhase_;
    std::vector<OpenWindows::Group> builtGroups_;
    std::vector<OpenWindowsModel::Issue> builtIssues_;
    int lastSelected_ = -1;

    QWidget* body_ = nullptr;
    QPointer<QScrollArea> list_;
    std::vector<QWidget*> rows_;
    QLabel* hint_ = nullptr;
};

}  // namespace qg
