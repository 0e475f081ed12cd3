#include "app/Picker/OpenWindowsOverlay.hpp"

#include "Model/KeyNames.hpp"
#include "Support/L10n.hpp"
#include "app/Picker/BrowserIcon.hpp"
#include "app/Picker/OpenWindowsLoader.hpp"
#include "app/Picker/PickerIcons.hpp"
#include "app/Picker/PickerStyle.hpp"
#include "app/Picker/PickerWidgets.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

namespace qg {

using namespace PickerStyle;

namespace {

QLabel* symbolImage(const QString& name, int side, const QColor& color, QWidget* parent = nullptr) {
    auto* image = new QLabel(parent);
    QPixmap pixmap = PickerIcons::symbol(name, side, color);
    pixmap.setDevicePixelRatio(2.0);
    image->setPixmap(pixmap);
    image->setFixedSize(side, side);
    return image;
}

QLabel* wrapping(const QString& text, const QFont& font, const QColor& color) {
    auto* l = label(text, font, color);
    l->setWordWrap(true);
    return l;
}

// A window row: two lines, the whole rectangle clickable, highlighted while selected.
class WindowRow : public QWidget {
  public:
    WindowRow(OpenWindowsOverlay* overlay, int position, std::function<void()> choose)
        : overlay_(overlay), position_(position), choose_(std::move(choose)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!overlay_->isHighlighted(position_)) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(accent(0.25));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && choose_) choose_();
    }
    void enterEvent(QEnterEvent*) override { overlay_->rowEntered(position_); }
    void leaveEvent(QEvent*) override { overlay_->rowLeft(position_); }

  private:
    OpenWindowsOverlay* overlay_;
    int position_;
    std::function<void()> choose_;
};

}  // namespace

OpenWindowsOverlay::OpenWindowsOverlay(std::shared_ptr<OpenWindowsModel> model, BrowserCatalog catalog, bool large,
                                       IconOf icon, AvatarOf avatar, Actions actions, QWidget* parent)
    : QWidget(parent), keep_(std::move(model)), model_(*keep_), catalog_(std::move(catalog)), large_(large),
      icon_(std::move(icon)), avatar_(std::move(avatar)), actions_(std::move(actions)) {
    setObjectName("openWindowsOverlay");
    auto* layout = new QVBoxLayout(this);
    const int padding = large ? 20 : 12;
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    refresh(false);
}

namespace {

// A folder as its user reads it: the home folder written "~".
std::string shortFolder(const std::string& folder) {
    const char* home = std::getenv("HOME");
    const std::string prefix = home && *home ? std::string(home) : std::string();
    if (!prefix.empty() && prefix != "/" && (folder == prefix || folder.starts_with(prefix + "/")))
        return "~" + folder.substr(prefix.size());
    return folder;
}

// Which of a browser's processes a header or an issue is about: its own data folder, else
// its process identifier.
std::string processText(const std::optional<std::int32_t>& process, const std::optional<std::string>& dataDir) {
    if (dataDir) return shortFolder(*dataDir);
    if (process) return L10n::tr("process %lld", {static_cast<long long>(*process)});
    return {};
}

}  // namespace

QString OpenWindowsOverlay::detailText(const OpenWindows::Window& window, bool large) {
    std::string text =
        window.tabCount == 1 ? L10n::tr("1 tab") : L10n::tr("%lld tabs", {static_cast<long long>(window.tabCount)});
    auto summary = OpenWindows::summary(window, large ? 4 : 3, 32);
    if (!summary.items.empty()) {
        for (const auto& item : summary.items) text += " \u00B7 " + item;
        if (summary.more > 0) text += " " + L10n::tr("+%lld more", {static_cast<long long>(summary.more)});
    }
    return qs(text);
}

QString OpenWindowsOverlay::groupTitle(const OpenWindows::Group& group, const BrowserCatalog& catalog) {
    const auto* browser = catalog.browser(group.browser);
    std::string title = browser ? browser->definition.name : group.browser;
    struct Suffix {
        const CatalogBrowser* browser;
        std::string operator()(const WindowAttribution::Result::NoProfiles&) const { return ""; }
        std::string operator()(const WindowAttribution::Result::PrivateWindow&) const {
            return " \u00B7 " + L10n::tr("Private");
        }
        std::string operator()(const WindowAttribution::Result::Unknown&) const {
            return " \u00B7 " + L10n::tr("Profile unknown");
        }
        std::string operator()(const WindowAttribution::Result::Profile& profile) const {
            if (browser)
                for (const auto& candidate : browser->profiles)
                    if (candidate.id == profile.id) return " \u00B7 " + candidate.name;
            return " \u00B7 " + profile.id;
        }
    };
    title += std::visit(Suffix{browser}, group.attribution.value);
    if (group.process || group.dataDir) title += " \u00B7 " + processText(group.process, group.dataDir);
    return qs(title);
}

QString OpenWindowsOverlay::entryDetail(const OpenWindows::Entry& entry, bool large) {
    const QString detail = detailText(entry.window, large);
    if (!entry.display) return detail;
    const std::string where = entry.display->empty() ? L10n::tr("On no display")
                              : *entry.display == OpenWindowsLoader::unknownDisplay
                                  ? L10n::tr("On another display")
                                  : L10n::tr("On display %@", {*entry.display});
    return qs(where + " \u00B7 ") + detail;
}

QString OpenWindowsOverlay::hintText() const {
    if (focused_) return qs(L10n::tr("↑ ↓ move · ↵ open in this window · esc back to the browsers"));
    return qs(KeyNames::written(L10n::tr("Click a window, or ⌘W to pick one with the keyboard")));
}

QWidget* OpenWindowsOverlay::rowWidget(int position) const {
    if (position < 0 || position >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[static_cast<std::size_t>(position)];
}

bool OpenWindowsOverlay::isHighlighted(int position) const {
    const auto& entries = model_.entries();
    if (position < 0 || position >= static_cast<int>(entries.size())) return false;
    if (focused_) return position == model_.selected();
    return hovered_ && *hovered_ == entries[static_cast<std::size_t>(position)].id();
}

void OpenWindowsOverlay::rowEntered(int position) {
    const auto& entries = model_.entries();
    if (position < 0 || position >= static_cast<int>(entries.size())) return;
    hovered_ = entries[static_cast<std::size_t>(position)].id();
    model_.hover(position);
    for (auto* row : rows_) row->update();
}

void OpenWindowsOverlay::rowLeft(int position) {
    const auto& entries = model_.entries();
    if (position < 0 || position >= static_cast<int>(entries.size())) return;
    if (hovered_ == entries[static_cast<std::size_t>(position)].id()) hovered_.reset();
    for (auto* row : rows_) row->update();
}

void OpenWindowsOverlay::refresh(bool focused) {
    const bool focusChanged = focused != focused_;
    focused_ = focused;
    if (builtPhase_ != model_.phase() || builtGroups_ != model_.groups() || builtIssues_ != model_.issues()) {
        rebuild();
    } else if (focusChanged && hint_) {
        hint_->setText(hintText());
    }
    if (model_.selected() != lastSelected_) {
        lastSelected_ = model_.selected();
        scrollToSelection();
    }
    for (auto* row : rows_) row->update();
    update();
}

void OpenWindowsOverlay::scrollToSelection() {
    const int position = model_.selected();
    QTimer::singleShot(0, this, [this, position] {
        if (list_ && rowWidget(position)) list_->ensureWidgetVisible(rowWidget(position), 0, 0);
    });
}

void OpenWindowsOverlay::rebuild() {
    builtPhase_ = model_.phase();
    builtGroups_ = model_.groups();
    builtIssues_ = model_.issues();
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (body_) {
        layout->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    rows_.clear();
    body_ = new QWidget(this);
    auto* stack = new QVBoxLayout(body_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(large_ ? 12 : 8);
    stack->addWidget(headerRow());
    stack->addWidget(content(), 1);
    hint_ = wrapping(hintText(), typeface(caption2(large_)), secondary());  // whole: it names the keys
    hint_->setObjectName("openWindowsHint");
    stack->addWidget(hint_);
    layout->addWidget(body_);
    lastSelected_ = -1;
}

QWidget* OpenWindowsOverlay::headerRow() {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(symbolImage("macwindow.on.rectangle", large_ ? 16 : 12, primary()));
    line->addWidget(label(qs(L10n::tr("Open windows")), typeface(large_ ? 18 : 14, QFont::DemiBold), primary()));
    const auto count = model_.entries().size();
    if (model_.phase() == OpenWindowsModel::Phase::loaded && count > 0) {
        auto* number = label(QString::number(count), typeface(callout(large_)), secondary());
        number->setObjectName("openWindowsCount");
        line->addWidget(number);
    }
    line->addStretch(1);
    auto* reload = new SymbolButton("arrow.clockwise", QString(), large_ ? 12 : 10, secondary(), [this] {
        if (actions_.reload) actions_.reload();
    });
    reload->setObjectName("openWindowsReload");
    reload->setToolTip(qs(L10n::tr("List the windows again")));
    reload->setAccessibleName(qs(L10n::tr("List Again")));
    reload->setEnabled(model_.phase() != OpenWindowsModel::Phase::loading);
    line->addWidget(reload);
    auto* close = new CloseButton(
        large_,
        [this] {
            if (actions_.close) QTimer::singleShot(0, this, [close = actions_.close] { close(); });
        },
        row);
    close->setObjectName("openWindowsClose");
    close->setToolTip(qs(L10n::tr("Hide the open windows for this link")));
    line->addWidget(close);
    return row;
}

QWidget* OpenWindowsOverlay::content() {
    auto* box = new QWidget;
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(large_ ? 12 : 8);
    const QFont small = typeface(callout(large_));
    if (model_.phase() == OpenWindowsModel::Phase::loading) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* progress = new QProgressBar;
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(large_ ? 28 : 22, 6);
        line->addWidget(progress);
        line->addWidget(label(qs(L10n::tr("Reading the windows of your browsers…")), small, secondary()), 1);
        stack->addWidget(row);
        stack->addStretch(1);
        return box;
    }
    const auto& entries = model_.entries();
    if (entries.empty() && model_.issues().empty()) {
        // Here only Chromium-family browsers answer over DevTools; the scripted listings have no host.
        const auto text = L10n::tr(
            "No browser window is open. Only Chromium-family browsers that are running can be listed; Firefox "
            "cannot.");
        auto* none = wrapping(qs(text), small, secondary());
        none->setObjectName("openWindowsNone");
        stack->addWidget(none);
    }
    const auto& issues = model_.issues();
    if (!entries.empty() || !issues.empty()) {
        // The windows, then what keeps others from being listed, in one scrolled column:
        // neither squeezes the other, and no line of an issue (the command to copy) is cut.
        auto* list = new QScrollArea;
        list->setFrameShape(QFrame::NoFrame);
        list->setWidgetResizable(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(entries.empty() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn);
        list->setStyleSheet("QScrollArea { background: transparent; }");
        auto* rows = new QWidget;
        rows->setAutoFillBackground(false);
        rows->setStyleSheet("background: transparent;");
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        int position = 0;
        for (const auto& group : model_.groups()) {
            column->addSpacing(6);
            column->addWidget(groupHeader(group));
            for (const auto& entry : group.entries) {
                // Rows are matched by id: an entry sharing another's id takes the first position.
                int at = position;
                for (int i = 0; i < position; ++i)
                    if (entries[static_cast<std::size_t>(i)].id() == entry.id()) {
                        at = i;
                        break;
                    }
                auto* row = windowRow(entry, at);
                column->addWidget(row);
                rows_.push_back(row);
                ++position;
            }
        }
        for (const auto& issue : issues) {
            if (!entries.empty() || &issue != &issues.front()) column->addSpacing(large_ ? 12 : 8);
            column->addWidget(issueRow(issue));
        }
        column->addStretch(1);
        list->setWidget(rows);
        list_ = entries.empty() ? nullptr : list;
        stack->addWidget(list, 1);
    } else {
        list_ = nullptr;
        stack->addStretch(1);
    }
    return box;
}

QWidget* OpenWindowsOverlay::groupHeader(const OpenWindows::Group& group) {
    auto* row = new QWidget;
    row->setObjectName("openWindowsGroup");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const BrowserTarget target = group.entries.empty() ? BrowserTarget{group.browser} : group.entries.front().target();
    const bool unknown = std::holds_alternative<WindowAttribution::Result::Unknown>(group.attribution.value);
    std::optional<ProfileAvatar> badge = unknown || !avatar_ ? std::nullopt : avatar_(target);
    line->addWidget(new BrowserIcon(icon_ ? icon_(target) : QIcon(), badge, large_ ? 20 : 16));
    auto* title = new ElidedLabel(groupTitle(group, catalog_), typeface(large_ ? 13 : 11, QFont::DemiBold), secondary(),
                                  Qt::ElideRight);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    line->addWidget(title);
    if (unknown) {
        line->addWidget(symbolImage("questionmark.circle", large_ ? 11 : 9, secondary()));
        row->setToolTip(
            qs(L10n::tr("QuillGate could not tell which profile these windows belong to, so it does not "
                        "guess. The link still opens in the window you choose.")));
    }
    line->addStretch(1);
    return row;
}

QWidget* OpenWindowsOverlay::windowRow(const OpenWindows::Entry& entry, int position) {
    auto* row = new WindowRow(this, position, [this, entry] {
        if (actions_.choose) actions_.choose(entry);
    });
    row->setObjectName("openWindowsRow");
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(large_ ? 10 : 6, large_ ? 6 : 4, large_ ? 10 : 6, large_ ? 6 : 4);
    lines->setSpacing(1);
    const std::string title = entry.window.displayTitle();
    lines->addWidget(new ElidedLabel(title.empty() ? qs(L10n::tr("Untitled window")) : qs(title),
                                     typeface(large_ ? 14 : 12, QFont::Medium), primary(), Qt::ElideMiddle));
    lines->addWidget(
        new ElidedLabel(entryDetail(entry, large_), typeface(callout(large_)), secondary(), Qt::ElideRight));
    QStringList tips;
    for (const auto& tab : entry.window.tabs) tips << qs(tab.title.empty() ? tab.url : tab.title);
    row->setToolTip(tips.join('\n'));
    return row;
}

std::string OpenWindowsOverlay::remedyCommand(const OpenWindowsModel::Issue& issue) {
    // On this desktop a browser's identifier is its desktop entry, named like its command.
    // Port 0: the browser picks a free port and writes it into its data folder, where the
    // panel reads it.
    std::string command = issue.desktopID;
    if (issue.dataDir) {
        const std::string& folder = *issue.dataDir;
        if (folder.find_first_of(" \t'\"\\$`!*?[]{}();&|<>~#") == std::string::npos) {
            command += " --user-data-dir=" + folder;
        } else {
            std::string quoted = " '--user-data-dir=";
            for (char c : folder) quoted += c == '\'' ? std::string("2'") : std::string(1, c);
            command += quoted + "'";
        }
    }
    return command + " --remote-debugging-port=0";
}

QWidget* OpenWindowsOverlay::issueRow(const OpenWindowsModel::Issue& issue) {
    auto* row = new QWidget;
    row->setObjectName("openWindowsIssue");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->setAlignment(Qt::AlignTop);
    const QFont font = typeface(callout(large_));
    const QFont medium = typeface(callout(large_), QFont::Medium);
    const bool info = std::holds_alternative<OpenWindowsCollector::Problem::UnlistedInstance>(issue.problem.value) ||
                      std::holds_alternative<OpenWindowsCollector::Problem::NoDevToolsPort>(issue.problem.value) ||
                      std::holds_alternative<OpenWindowsCollector::Problem::NoListing>(issue.problem.value);
    const int side = static_cast<int>(font.pixelSize() > 0 ? font.pixelSize() : callout(large_));
    line->addWidget(info ? symbolImage("info.circle", side, secondary())
                         : symbolImage("exclamationmark.triangle.fill", side, QColor(0xff, 0x95, 0x00)),
                    0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    const std::string name = issue.name;
    const std::string which = processText(issue.process, issue.dataDir);
    struct Lines {
        OpenWindowsOverlay* self;
        QVBoxLayout* texts;
        const std::string& name;
        const std::string& which;
        const std::string& program;
        const QFont& font;
        const QFont& medium;
        // Only the scripted listing of the other platform is ever refused; the DevTools listing here is not.
        void operator()(const OpenWindowsCollector::Problem::NotAuthorized&) const {
            texts->addWidget(
                wrapping(qs(L10n::tr("QuillGate may not read the windows of %@.", {name})), medium, primary()));
        }
        // Likewise only the scripted listing times out: DevTools that does not answer here is a failure,
        // shown with its message. Nothing on this desktop asks the user for leave first.
        void operator()(const OpenWindowsCollector::Problem::TimedOut&) const {
            texts->addWidget(
                wrapping(qs(L10n::tr("%@ did not answer in time. List the windows again.", {name})), font, primary()));
        }
        void operator()(const OpenWindowsCollector::Problem::UnlistedInstance&) const {
            auto* text = wrapping(qs(L10n::tr("Another %@ instance is running with its own data folder; QuillGate "
                                              "can’t list its windows.",
                                              {name})),
                                  font, secondary());
            text->setToolTip(
                qs(L10n::tr("Windows of an instance started with --remote-debugging-port are listed "
                            "through DevTools.")));
            texts->addWidget(text);
        }
        void operator()(const OpenWindowsCollector::Problem::NoDevToolsPort&) const {
            const std::string said =
                which.empty()
                    ? L10n::tr("%@ was started without a DevTools port, so its windows cannot be listed.", {name})
                    : L10n::tr(
                          "%@ (%@) was started without a DevTools port, so its windows cannot be "
                          "listed.",
                          {name, which});
            texts->addWidget(wrapping(qs(said), font, secondary()));
            auto* remedy = wrapping(qs(L10n::tr("Quit it, then start it with: %@", {program})),
                                    typeface(callout(self->large_), QFont::Normal, true), primary());
            remedy->setTextInteractionFlags(Qt::TextSelectableByMouse);
            remedy->setObjectName("openWindowsRemedy");
            texts->addWidget(remedy);
            auto* cost = wrapping(qs(L10n::tr("While that port is open, any program on this computer can drive the "
                                              "browser: open, read and close its tabs.")),
                                  font, secondary());
            cost->setObjectName("openWindowsCost");
            texts->addWidget(cost);
        }
        void operator()(const OpenWindowsCollector::Problem::NoListing&) const {
            texts->addWidget(
                wrapping(qs(L10n::tr("%@ is open, but its windows cannot be listed: it has no DevTools port.", {name})),
                         font, secondary()));
        }
        void operator()(const OpenWindowsCollector::Problem::Failed& failed) const {
            auto* text = wrapping(qs(L10n::tr("The windows of %@ could not be read.", {name})), font, primary());
            text->setToolTip(qs(failed.message));
            texts->addWidget(text);
        }
    };
    std::visit(Lines{this, texts, name, which, remedyCommand(issue), font, medium}, issue.problem.value);
    line->addLayout(texts, 1);
    return row;
}

void OpenWindowsOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = large_ ? 16 : 10;
    // The panel beneath draws the material; the overlay adds the keyboard-focus border.
    if (focused_) {
        p.setPen(QPen(accent(0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
}

}  // namespace qg
