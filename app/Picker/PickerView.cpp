/*
 * Builds the picker's widgets from PickerState and turns clicks and typing back into calls on that
 * state. A change reported by the state leads to scheduleRefresh, which folds the changes of one
 * event loop turn into a single refresh. The refresh discards the column's sections and builds
 * them again, while the text fields, the column and the windows panel live on. Sizes are settled
 * in a fixed order: column width, section heights, a shorter list or a scrolling column if the
 * limit demands it, then the windows panel. The column's height goes back through columnMeasured
 * to the state's onLayoutChange.
 */
#include "app/Picker/PickerView.hpp"

#include "Domain/PublicSuffixList.hpp"
#include "Model/KeyNames.hpp"
#include "Picker/PickerKeys.hpp"
#include "Rules/RuleAuthoring.hpp"
#include "Rules/WindowTitle.hpp"
#include "SiteInfo/SiteInfoText.hpp"
#include "Support/L10n.hpp"
#include "app/Picker/BrowserIcon.hpp"
#include "app/Picker/ExpandedFromNote.hpp"
#include "app/Picker/FlowLayout.hpp"
#include "app/Picker/OpenWindowsOverlay.hpp"
#include "app/Picker/PickerIcons.hpp"
#include "app/Picker/PickerMetrics.hpp"
#include "app/Picker/PickerStyle.hpp"
#include "app/Picker/PickerWidgets.hpp"
#include "app/Picker/ShortcutHelp.hpp"
#include "app/Platform/AccessibleControls.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace qg {

using namespace PickerStyle;

namespace {

// Whether the window shows what lies beneath its see-through parts; an opaque one has
// nothing to show there, and its outer panels are drawn square.
bool seeThrough(const QWidget* widget) { return widget->window()->testAttribute(Qt::WA_TranslucentBackground); }

}  // namespace

// The picker column on the panel's material, reporting its height.
class PickerColumn : public QWidget {
  public:
    PickerColumn(PickerView* view, bool large) : QWidget(view), view_(view), large_(large) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        double radius = seeThrough(this) ? (large_ ? 16 : 10) : 0;
        p.setPen(QPen(materialEdge(), 1));
        p.setBrush(material());
        // The half-point inset centres the one-pixel pen on whole pixels and keeps the edge inside
        // the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Setting a fixed height can resize the widget at once, so this report may arrive while
        // refresh is still running.
        view_->columnMeasured(height());
    }

  private:
    PickerView* view_;
    bool large_;
};

namespace {

// The browser column's margin on every side.
int columnMargin(bool large) { return large ? 20 : 12; }

// A panel of its own colour and corner radius. An outer panel is drawn square on an
// opaque window.
class Panel : public QWidget {
  public:
    Panel(QColor fill, double radius, QWidget* parent = nullptr, bool outer = false)
        : QWidget(parent), fill_(fill), radius_(radius), outer_(outer) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        double radius = outer_ && !seeThrough(this) ? 0 : radius_;
        p.drawRoundedRect(rect(), radius, radius);
    }

  private:
    QColor fill_;
    double radius_;
    bool outer_;
};

// The pill with the digit that picks a row. Its width is measured from "0" and not from the digit
// shown, so the badges of one size are equally wide and line up down the list.
class DigitBadge : public QWidget {
  public:
    DigitBadge(const QString& digit, bool large, QWidget* parent) : QWidget(parent), digit_(digit), large_(large) {
        setFont(PickerStyle::typeface(large ? 15 : 11, QFont::DemiBold));
        QFontMetrics m(font());
        setFixedSize(std::max(large ? 26 : 16, m.horizontalAdvance("0") + 8), m.height() + (large ? 6 : 2));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(secondary(large_ ? 0.15 : 0.1));
        p.drawRoundedRect(rect(), 5, 5);
        p.setPen(secondary());
        p.drawText(rect(), Qt::AlignCenter, digit_);
    }

  private:
    QString digit_;
    bool large_;
};

// The private window button at the end of a row. When it is not to be shown it still takes its
// place in the layout, so the row's text does not shift as the selection moves. In that case it is
// transparent to the mouse, and a click there goes to the row beneath. A browser without support
// gets a faded, disabled button that starts no action.
class PrivateButton : public QAbstractButton {
  public:
    PrivateButton(bool large, bool shown, bool supported, bool active, std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent), large_(large), shown_(shown), supported_(supported), active_(active) {
        setFixedSize(large ? 30 : 20, large ? 26 : 18);
        setEnabled(supported);
        if (!shown) setAttribute(Qt::WA_TransparentForMouseEvents);
        setCursor(Qt::PointingHandCursor);
        QObject::connect(this, &QAbstractButton::clicked, this, [action] {
            if (action) action();
        });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!shown_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(supported_ ? 1.0 : 0.3);
        if (active_) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent());
            p.drawRoundedRect(rect(), 5, 5);
        }
        int glyph = large_ ? 16 : 12;
        QPixmap pix = PickerIcons::symbol(active_ ? "private.window.fill" : "private.window", glyph,
                                          active_ ? QColor(Qt::white) : secondary());
        p.drawPixmap((width() - glyph) / 2, (height() - glyph) / 2, pix);
    }

  private:
    bool large_, shown_, supported_, active_;
};

// One row of the browser list: hovering selects (the state tells a moving pointer from
// one the row came to lie under), a click chooses.
class RowView : public QWidget {
  public:
    // The selection is fixed for the life of the widget: a change of selection shows once the
    // refresh has built new rows.
    RowView(bool selected, std::function<void()> hover, std::function<void()> click, QWidget* parent)
        : QWidget(parent), selected_(selected), hover_(std::move(hover)), click_(std::move(click)) {
        setCursor(Qt::PointingHandCursor);
        setMouseTracking(true);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!selected_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(accent(0.25));
        p.drawRoundedRect(rect(), 6, 6);
    }
    void enterEvent(QEnterEvent*) override {
        if (hover_) hover_();
    }
    // A pointer that was already over the row when it appeared selects it once it moves.
    void mouseMoveEvent(QMouseEvent* event) override {
        // Movement with a button held is left out, so dragging across a row does not select it.
        if (hover_ && event->buttons() == Qt::NoButton) hover_();
        QWidget::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must fall inside the row: a press that is dragged off it chooses nothing.
        if (rect().contains(event->position().toPoint()) && click_) click_();
    }

  private:
    bool selected_;
    std::function<void()> hover_, click_;
};

QString reasonText(CurrentTabSupport::Reason reason) {
    switch (reason) {
    case CurrentTabSupport::Reason::notScriptable:
        return qs(L10n::tr("this browser cannot be told to change a tab's address"));
    case CurrentTabSupport::Reason::severalProfiles:
        return qs(L10n::tr("it has several profiles, and its front window may belong to another one"));
    case CurrentTabSupport::Reason::separateInstance:
        return qs(L10n::tr("another copy of the same app runs with its own data"));
    case CurrentTabSupport::Reason::privateWindow:
        return qs(L10n::tr("a private window has no tab of the current page"));
    }
    // Reached for a value outside the enumeration. With no default case above, a compiler can warn
    // when a new reason has no text.
    return {};
}

// Empties a layout and the layouts nested in it. takeAt hands over the item, and deleting an item
// does not delete its widget, so widgets are dealt with separately. They are hidden at once and
// deleted from the event loop, which lets a widget whose own handler is still running finish
// first. A nested layout is its own item: it is emptied before the delete that destroys it.
void clearLayout(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (auto* child = item->layout()) clearLayout(child);
        delete item;
    }
}

QVBoxLayout* vbox(QWidget* owner, int spacing, int margin = 0) {
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(spacing);
    return l;
}

// Has no owner yet: the caller must give it to a widget or add it to another layout, or it leaks.
// vbox, in contrast, installs itself on its owner.
QHBoxLayout* hbox(int spacing) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QLineEdit* textField(const QFont& font, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFont(font);
    // The focused border is one pixel thicker and the padding one pixel smaller, 1 + 5 against 2 +
    // 4 at the sides and 1 + 2 against 2 + 1 above and below, so the text does not jump when the
    // field gets the focus.
    field->setStyleSheet(
        "QLineEdit { background: white; border: 1px solid rgba(0,0,0,0.18); border-radius: 5px; padding: 2px 5px; "
        "color: #1d1d1f; selection-background-color: #b3d4ff; }"
        "QLineEdit:focus { border: 2px solid rgba(10,108,255,0.55); padding: 1px 4px; }");
    return field;
}

// The height of the column's sections at the width.
int heightAt(QWidget* sections, int width) {
    // Wrapped text grows taller as it gets narrower, so the plain size hint, which knows nothing
    // of the width, serves just for content without that dependence.
    return sections->hasHeightForWidth() ? sections->heightForWidth(width) : sections->sizeHint().height();
}

QColor toneColor(SiteInfoLine::Tone tone) {
    switch (tone) {
    case SiteInfoLine::Tone::good: return QColor(0x1f, 0x9d, 0x3a);
    case SiteInfoLine::Tone::warning: return QColor(0xe0, 0x7b, 0x00);
    case SiteInfoLine::Tone::danger: return QColor(0xd7, 0x26, 0x1e);
    case SiteInfoLine::Tone::normal: break;
    }
    return primary();
}

QFont valueFont(SiteInfoLine::Tone tone, double size) {
    return typeface(size, tone == SiteInfoLine::Tone::normal ? QFont::Normal : QFont::DemiBold);
}

// The rows of the options panel: a label in the first column, level with the first line of
// the row's controls in the second.
class OptionRows {
  public:
    OptionRows(QGridLayout* grid, QFont font, int chipHeight) : grid_(grid), font_(font), chipHeight_(chipHeight) {}

    // Adds one row, with the key given untranslated. A row holds either a widget or a layout.
    // Beside a widget the label grows to the widget's height if that exceeds a chip's; beside a
    // layout, whose chips may wrap onto more lines, it keeps the height of one chip and so stays
    // level with the first line.
    void add(const char* key, QWidget* content, QLayout* contentLayout = nullptr) {
        auto* l = label(qs(L10n::tr(key)), font_, secondary());
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Level with the first line of the row's controls.
        l->setFixedHeight(content && !contentLayout ? std::max(chipHeight_, content->sizeHint().height())
                                                    : chipHeight_);
        grid_->addWidget(l, row_, 0, Qt::AlignRight | Qt::AlignTop);
        if (content) grid_->addWidget(content, row_, 1, Qt::AlignLeft | Qt::AlignTop);
        if (contentLayout) grid_->addLayout(contentLayout, row_, 1);
        ++row_;
    }

  private:
    QGridLayout* grid_;
    QFont font_;
    int chipHeight_;
    int row_ = 0;
};

// A regular-expression field of the options panel, showing the text, in the panel.
QLineEdit* shownIn(QWidget* panel, QLineEdit* field, const std::string& text) {
    // Written just when it differs, because setText moves the caret to the end and drops the undo
    // history. Setting a parent hides a widget, which is why show follows.
    if (field->text().toStdString() != text) field->setText(qs(text));
    field->setParent(panel);
    field->show();
    return field;
}

}  // namespace

// Keeps a reference to the state, which must therefore outlive the view, and takes over the
// state's onChange. The column, the windows panel and the link field must exist before the first
// refresh, since that call uses all three. shown_ is set after it, so the first build asks for no
// scrolling.
PickerView::PickerView(PickerState& state, bool large, double maxListHeight, Choose onChoose, QWidget* parent)
    : QWidget(parent), state_(state), large_(large), maxListHeight_(maxListHeight), onChoose_(std::move(onChoose)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(static_cast<int>(PickerMetrics::spacing(large)));
    root->setAlignment(Qt::AlignTop);
    column_ = new PickerColumn(this, large);
    root->addWidget(column_, 0, Qt::AlignTop);
    windowsPanel_ = new Panel(material(), large ? 16 : 10, this, true);
    windowsPanel_->hide();
    root->addWidget(windowsPanel_, 0, Qt::AlignTop);

    auto* columnLayout = vbox(column_, 0, columnMargin(large));
    (void)columnLayout;

    QFont urlFont = typeface(large ? 14 : 11);
    urlField_ = textField(urlFont, this);
    urlField_->setPlaceholderText(qs(L10n::tr("URL")));
    urlField_->setAccessibleName(urlField_->placeholderText());
    // textEdited reports the user's typing but not setText, so the text that a refresh writes into
    // the field does not come back as an edit.
    QObject::connect(urlField_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { state_.setURLText(text.toStdString()); });

    state_.onChange = [this] { scheduleRefresh(); };
    lastSelected_ = state_.selected();
    refresh();
    shown_ = true;
}

// Makes a monospaced field owned by the view itself, so it can outlast the sections it is shown
// in. The callback receives typed text alone, as with the link field.
QLineEdit* PickerView::regexField(const std::string& placeholder, std::function<void(const std::string&)> edited) {
    auto* field = textField(typeface(large_ ? 12 : 10, QFont::Normal, true), this);
    field->setPlaceholderText(qs(placeholder));
    field->setAccessibleName(field->placeholderText());
    QObject::connect(field, &QLineEdit::textEdited, this,
                     [edited = std::move(edited)](const QString& text) { edited(text.toStdString()); });
    return field;
}

QLineEdit* PickerView::patternField() {
    // Made on first use and kept from then on, so the pointer is null until the pattern choice has
    // been shown; setFieldsAside allows for that.
    if (!patternField_)
        patternField_ = regexField(L10n::tr("URL regular expression"),
                                   [this](const std::string& text) { state_.setCustomPattern(text); });
    return patternField_;
}

QLineEdit* PickerView::windowField() {
    if (!windowField_) {
        windowField_ = regexField(L10n::tr("Window title regular expression"),
                                  [this](const std::string& text) { state_.setWindowPattern(text); });
        windowField_->setToolTip(qs(state_.request.sourceWindow.value_or("")));
    }
    return windowField_;
}

QString PickerView::keysNamed(const char* text) const { return qs(KeyNames::written(L10n::tr(text))); }

// Both widths come from this one calculation, so the column and the windows panel cannot disagree
// about how the room is shared. A closed panel counts as width 0, which also removes the gap
// between the two. A maxWidth_ of 0 or less means no limit.
PickerMetrics::Widths PickerView::widths() const {
    const double windows = state_.openWindowsShared() ? PickerMetrics::windowsWidth(large_) : 0;
    return PickerMetrics::fit(PickerMetrics::columnWidth(state_.columns(), large_), windows, maxWidth_, large_);
}

double PickerView::columnWidth() const { return widths().column; }

void PickerView::setMaxSize(double width, double height) {
    // A refresh can change the column's height and so reach onLayoutChange. If a handler there
    // answers with the same limits, the call ends here instead of starting another refresh.
    if (width == maxWidth_ && height == maxHeight_) return;
    maxWidth_ = width;
    maxHeight_ = height;
    refresh();
}

// The number of rows is taken from the state's full list and not from what the filter leaves, so
// matches dropping out while the user types do not shrink the list by themselves. An open site
// information section or shortcut help lowers the room that the list may claim.
double PickerView::listHeight() const {
    PickerMetrics::ListInput in;
    in.rows = static_cast<int>(state_.rows.size());
    in.collapsedLimit = state_.collapsedLimit;
    in.expanded = state_.expanded();
    in.columns = state_.columns();
    in.maxListHeight = maxListHeight_;
    in.siteInfoShown = state_.siteInfo().has_value();
    in.helpShown = state_.showHelp();
    return PickerMetrics::listHeight(in, large_);
}

// The position counts the visible rows, in the order browserSection added them. Out of range gives
// null, and a returned pointer is good until the next refresh empties the vector.
QWidget* PickerView::rowWidget(int position) const {
    if (position < 0 || position >= static_cast<int>(rowWidgets_.size())) return nullptr;
    return rowWidgets_[static_cast<size_t>(position)];
}

void PickerView::columnMeasured(double height) {
    // The column reports whole heights, so this drops reports of an unchanged one. The new height
    // is stored before anything else happens, so a nested report of the same height ends here too.
    if (std::abs(height - pickerHeight_) <= 0.5) return;
    pickerHeight_ = height;
    if (windowsPanel_->isVisible()) {
        // The panel is as tall as the column but at least 260 or 200. refreshWindowsPanel applies
        // the same rule when it shows the panel, and the two must stay in step.
        windowsPanel_->setFixedHeight(static_cast<int>(std::max(pickerHeight_, large_ ? 260.0 : 200.0)));
    }
    if (state_.onLayoutChange) state_.onLayoutChange();
}

// Several changes in one turn share a single timer, and a direct refresh clears the flag, so a
// timer still waiting then finds nothing to do. The delay also means that a button whose click
// changed the state is not torn down inside its own handler. With the view as the timer's context,
// the call is dropped if the view is destroyed first.
void PickerView::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshPending_) refresh();
    });
}

void PickerView::refresh() {
    refreshPending_ = false;
    auto* layout = static_cast<QVBoxLayout*>(column_->layout());
    // The fields must leave first: they sit inside the sections that clearLayout is about to
    // delete and would go with them.
    const std::optional<Editing> editing = setFieldsAside();
    clearLayout(layout);
    // These pointers refer to widgets now waiting for deletion; browserSection fills the vector
    // again.
    rowWidgets_.clear();
    const int margin = columnMargin(large_);
    // Set again on each pass, because scrollColumn may have narrowed the right margin the last
    // time.
    layout->setContentsMargins(margin, margin, margin, margin);

    // The width comes before the content, which wraps and is measured against it. In the large
    // size, one column without a limit is 620 wide, and the two margins of 20 leave 580 for the
    // sections.
    column_->setFixedWidth(static_cast<int>(std::lround(columnWidth())));
    const int inner = column_->width() - 2 * margin;
    auto* sections = sectionsColumn(inner);
    layout->addWidget(sections);
    // At once rather than on the layout's next turn: the field being edited takes the focus below.
    sections->show();
    sections_ = sections;
    // The sections must already be in the column's layout here, since fittedHeight may take them
    // out again and put them into a scroll area.
    column_->setFixedHeight(fittedHeight(sections, inner) + 2 * margin);

    refreshWindowsPanel();
    scrollToSelection();
    adjustSize();
    // Comes last, when the field being edited has its new place and can take the focus.
    if (editing) resumeEditing(*editing);
}

// The text fields live across refreshes, and the one being edited gets the keyboard back
// with its caret and selection once the sections are rebuilt: hiding it on the way hands
// the focus on, and the next typed letters would reach the picker instead.
std::optional<PickerView::Editing> PickerView::setFieldsAside() {
    std::optional<Editing> editing;
    for (auto* field : {urlField_, patternField_, windowField_}) {
        if (!field) continue;
        // Asks the window for its focus widget instead of asking the field for hasFocus, so an
        // edit in progress is also found while the window is inactive. Without a selection the
        // length is 0, and resumeEditing then goes by the caret alone.
        if (window()->focusWidget() == field)
            editing = Editing{field, field->cursorPosition(), field->selectionStart(),
                              static_cast<int>(field->selectedText().size())};
        // Moves the field from its section up to the view, out of reach of the coming deletion.
        field->setParent(this);
        field->hide();
    }
    return editing;
}

void PickerView::resumeEditing(const Editing& editing) {
    // After a change of choice the field may have no place in the new sections, as when the
    // pattern field was being edited and "This page" is picked. It then stays hidden and the focus
    // is left alone.
    if (!editing.field->isVisibleTo(this)) return;
    editing.field->setFocus(Qt::OtherFocusReason);
    // setSelection also places the caret, at the end of the selection, so the stored caret
    // position is needed just when nothing was selected.
    if (editing.selectionLength > 0)
        editing.field->setSelection(editing.selectionStart, editing.selectionLength);
    else
        editing.field->setCursorPosition(editing.cursor);
}

// The order of the calls is the order on screen. browserSection also sets list_ and rowWidgets_,
// which fittedHeight and scrollToSelection rely on afterwards. `inner` is the width between the
// column's margins, handed to the parts that fix or measure their own width.
QWidget* PickerView::sectionsColumn(int inner) {
    auto* sections = new QWidget(column_);
    auto* stack = vbox(sections, large_ ? 14 : 9);
    stack->addWidget(header());
    stack->addWidget(linkSection());
    stack->addWidget(optionsSection());
    if (state_.request.note) stack->addWidget(requestNote(inner));
    stack->addWidget(browserSection());
    if (state_.showHelp())
        stack->addWidget(new ShortcutHelp(ShortcutHelp::Offers::of(state_), large_, inner, sections));
    stack->addWidget(footer());
    return sections;
}

// At most two lines: a longer note ends in "…" and shows whole as the tooltip.
QWidget* PickerView::requestNote(int inner) {
    // The note must be present: sectionsColumn checks for it before calling.
    const QString text = qs(*state_.request.note);
    const QFont font = typeface(callout(large_));
    const QString shown = limitedToLines(text, font, inner, 2);
    auto* note = label(shown, font, QColor(0xe0, 0x7b, 0x00));
    note->setObjectName(QStringLiteral("requestNote"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The same width that limitedToLines cut the text for; a narrower label could wrap the
    // shortened note onto a third line.
    note->setFixedWidth(inner);
    if (shown != text) note->setToolTip(text);
    return note;
}

// The column is as tall as its content at its fixed width, within the most height it may take.
int PickerView::fittedHeight(QWidget* sections, int inner) {
    // Works in two steps, and a maxHeight_ of 0 or less turns both off. Compact example with
    // margins of 12 and a limit of 500: content of 560 is 560 + 24 - 500 = 84 too tall, so a list
    // of 230 shrinks to 146 and the content becomes 476, which just fits.
    const int margin = columnMargin(large_);
    sections->layout()->activate();
    int contentHeight = heightAt(sections, inner);
    // Taller than the screen lets it be: the browser list gives up the room, down to one
    // row, and scrolls.
    if (const int over = contentHeight + 2 * margin - static_cast<int>(std::floor(maxHeight_));
        maxHeight_ > 0 && over > 0 && list_) {
        const int height = list_->minimumHeight();
        // The smaller of the two, so that a list already shorter than one row, such as an empty
        // one, is not made taller by the attempt to shrink it.
        const int least = std::min(height, static_cast<int>(PickerMetrics::rowHeight(large_)));
        list_->setFixedHeight(std::max(least, height - over));
        // The layout has cached the old list height; without this the second measurement would
        // return the same figure as the first.
        sections->layout()->invalidate();
        sections->layout()->activate();
        contentHeight = heightAt(sections, inner);
    }
    // Still too tall (the shortcuts shown on a small screen): the column scrolls.
    if (const int room = static_cast<int>(std::floor(maxHeight_)) - 2 * margin;
        maxHeight_ > 0 && contentHeight > room && room > 0) {
        scrollColumn(sections, inner, room);
        // From here on the column takes the height of the scroll area and no longer that of the
        // sections inside it.
        contentHeight = room;
    }
    return contentHeight;
}

// Puts the finished sections into a scroll area of height `room`. They are taken out of the
// column's layout first because setWidget gives them a new parent and makes the scroll area their
// owner. The horizontal bar is off, so the content has to fit the width.
void PickerView::scrollColumn(QWidget* sections, int inner, int room) {
    auto* layout = static_cast<QVBoxLayout*>(column_->layout());
    const int margin = columnMargin(large_);
    layout->removeWidget(sections);
    auto* scroll = new QScrollArea(column_);
    scroll->setObjectName("columnScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(sections);
    sections->setAutoFillBackground(false);  // the scroll area turned it on
    scroll->setFixedHeight(room);
    // The scroll bar takes room from the right margin, not from the content.
    const int bar = std::min(margin, scroll->verticalScrollBar()->sizeHint().width());
    // For a large column 620 wide and a bar of 14, the right margin falls from 20 to 6 and the
    // area is 580 + 14 wide: 20 + 594 + 6 is 620 again. Capping the bar at the margin keeps the
    // right margin from going below zero.
    layout->setContentsMargins(margin, margin, margin - bar, margin);
    scroll->setFixedWidth(inner + bar);
    layout->addWidget(scroll);
    // Shown at once, as the sections are in refresh, because a field inside may be given the focus
    // right after.
    scroll->show();
}

void PickerView::scrollToSelection() {
    // Scrolls just when the selection has moved since the last refresh. The timer lets the new
    // rows get their places first. The row is looked up again when the timer fires, since another
    // refresh may have replaced the widgets by then, and a position that no longer exists is
    // passed over.
    if (shown_ && state_.selected() != lastSelected_) {
        int position = state_.selected();
        QTimer::singleShot(0, this, [this, position] {
            if (list_ && rowWidget(position)) list_->ensureWidgetVisible(rowWidget(position), 0, 0);
        });
    }
    lastSelected_ = state_.selected();
}

QWidget* PickerView::header() {
    auto* box = new QWidget;
    auto* row = hbox(10);
    box->setLayout(row);
    if (large_) row->addWidget(label(qs(L10n::tr("Open with…")), typeface(20, QFont::DemiBold), primary()));
    if (state_.source) {
        auto* source = new QWidget;
        auto* line = hbox(5);
        source->setLayout(line);
        QFont f = typeface(callout(large_));
        int side = large_ ? 18 : 14;
        auto* icon = new QLabel;
        // `source` is a pair of the application's name and its desktop id, which finds the icon.
        // The pixmap is drawn at twice the pixel density and the label held to `side`, so the icon
        // stays sharp on dense screens.
        icon->setPixmap(
            PickerIcons::application(state_.source->second, state_.source->first).pixmap(QSize(side, side), 2.0));
        icon->setFixedSize(side, side);
        line->addWidget(icon);
        line->addWidget(label(qs(state_.source->first), f, secondary()));
        const auto& window = state_.request.sourceWindow;
        if (window && !window->empty()) {
            line->addWidget(new ElidedLabel("— " + qs(*window), f, secondary(), Qt::ElideMiddle), 1);
        }
        // The tooltip gives the window title whole, since the label beside the name may shorten it
        // in the middle.
        QString tip = qs(L10n::tr("from %@", {WindowTitle::display(state_.source->first, window)}));
        if (!state_.source->second.empty()) tip += "\n" + qs(state_.source->second);  // its desktop id
        source->setToolTip(tip);
        row->addWidget(source, 1);
    } else {
        // Takes the spare width in place of the source, so the close button stays at the right
        // edge either way.
        row->addStretch(1);
    }
    row->addSpacing(8);
    auto* close = new CloseButton(
        large_,
        [this] {
            // The handler is looked up at the click, so it may be assigned after the view has been
            // built.
            if (state_.onCancel) state_.onCancel();
        },
        box);
    close->setToolTip(qs(L10n::tr("Cancel (esc)")));
    close->setAccessibleName(qs(L10n::tr("Cancel (esc)")));
    row->addWidget(close);
    return box;
}

QWidget* PickerView::linkSection() {
    auto* box = new QWidget;
    auto* stack = vbox(box, large_ ? 8 : 6);
    double symbolSize = large_ ? 13 : 11;

    auto* linkRow = hbox(large_ ? 8 : 6);
    // Left alone when equal, so that typing, which has already updated the state, does not cost
    // the field its undo history.
    if (urlField_->text().toStdString() != state_.urlText()) urlField_->setText(qs(state_.urlText()));
    // A field without the focus shows the start of a long link. One being edited lost the focus
    // when it was set aside; its caret comes back later through resumeEditing.
    urlField_->setCursorPosition(urlField_->hasFocus() ? urlField_->cursorPosition() : 0);
    urlField_->setParent(box);
    // Setting the new parent has hidden the field.
    urlField_->show();
    linkRow->addWidget(urlField_, 1);
    auto* edit = new SymbolButton("pencil", {}, symbolSize, accent(), [this] {
        if (state_.onEditURL) state_.onEditURL();
    });
    edit->setToolTip(keysNamed("Edit the link before opening it (⌘L). ↵ opens the edited link, esc stops editing."));
    edit->setAccessibleName(qs(L10n::tr("Edit Link")));
    linkRow->addWidget(edit);
    auto* copy = new SymbolButton("doc.on.doc", {}, symbolSize, accent(), [this] {
        if (state_.onCopyURL) state_.onCopyURL();
    });
    copy->setToolTip(keysNamed("Copy the link and close, without opening it (⌘C)."));
    copy->setAccessibleName(qs(L10n::tr("Copy Link")));
    linkRow->addWidget(copy);
    if (state_.offersSiteInfo) {
        auto* info = new SymbolButton(state_.siteInfo() ? "info.circle.fill" : "info.circle", qs(L10n::tr("Site info")),
                                      symbolSize, accent(), [this] { state_.toggleSiteInfo(); });
        info->setObjectName("siteInfoButton");
        info->setToolTip(
            keysNamed("Domain registration and certificate of this site (⌘I). Asks the registry and the site, only "
                      "when you click."));
        linkRow->addWidget(info);
    }
    stack->addLayout(linkRow);

    auto trackers = state_.trackerNames();
    // The row of notes appears when there are trackers to remove, when the link was expanded from
    // another one, or both; otherwise no empty row takes up height.
    if (!trackers.empty() || state_.request.expandedFrom) {
        auto* notes = hbox(14);
        if (!trackers.empty()) {
            auto* toggle =
                new QCheckBox(qs(L10n::tr("Remove trackers (%lld)", {static_cast<long long>(trackers.size())})));
            toggle->setObjectName("trackerToggle");
            toggle->setFont(typeface(callout(large_)));
            toggle->setIcon(QIcon(PickerIcons::symbol("scissors", large_ ? 13 : 11, secondary())));
            // Set before the signal is connected, so that building the box does not count as the
            // user's choice.
            toggle->setChecked(state_.stripTrackers());
            QObject::connect(toggle, &QCheckBox::toggled, this, [this](bool on) { state_.setStripTrackers(on); });
            QString names;
            for (const auto& name : trackers) names += (names.isEmpty() ? "" : ", ") + qs(name);
            toggle->setToolTip(qs(L10n::tr("Tracking parameters: %@", {names.toStdString()})) + "\n" +
                               qs(L10n::tr("QuillGate remembers your choice for the next links.")));
            notes->addWidget(toggle);
        }
        if (state_.request.expandedFrom) notes->addWidget(new ExpandedFromNote(*state_.request.expandedFrom, large_));
        notes->addStretch(1);
        stack->addLayout(notes);
    }
    if (!state_.request.safety.empty()) stack->addWidget(safetyWarning());
    if (state_.siteInfo()) stack->addWidget(siteInfoSection());
    return box;
}

// Needs site information to be present, which linkSection checks. Its model may still be null:
// then the section shows its title and one line saying so, and leaves out the blocks and the
// footer.
QWidget* PickerView::siteInfoSection() {
    const auto& info = *state_.siteInfo();
    const SiteInfoModel* model = info.model.get();
    auto* panel = new Panel(accent(0.07), 8);
    panel->setObjectName("siteInfoSection");
    auto* stack = vbox(panel, large_ ? 8 : 5, large_ ? 10 : 6);
    stack->addLayout(siteInfoTitle(model));
    if (!model) {
        // Nothing here can look the site up.
        auto* none =
            label(qs(L10n::tr("Site information is not available here.")), typeface(callout(large_)), secondary());
        stack->addWidget(none);
        return panel;
    }
    if (const auto& popularity = model->popularity()) stack->addLayout(popularityRow(*popularity));

    auto* registration = siteInfoBlock("Domain registration", model->registration(), "siteInfoRegistration");
    auto* certificate = siteInfoBlock("Security certificate", model->certificate(), "siteInfoCertificate");
    // The large size sets the two blocks side by side with equal widths, both aligned to the top
    // so that a shorter one does not drift to the middle. The compact size stacks them.
    if (large_) {
        auto* pair = hbox(14);
        pair->addWidget(registration, 1, Qt::AlignTop);
        pair->addWidget(certificate, 1, Qt::AlignTop);
        stack->addLayout(pair);
    } else {
        stack->addWidget(registration);
        stack->addWidget(certificate);
    }
    auto* footer = label(qs(SiteInfoText::footer(info.automatic)), typeface(large_ ? 11 : 10), secondary());
    footer->setObjectName("siteInfoFooter");
    footer->setWordWrap(true);
    stack->addWidget(footer);
    return panel;
}

QHBoxLayout* PickerView::siteInfoTitle(const SiteInfoModel* model) {
    auto* header = hbox(6);
    header->addWidget(symbolLabel("info.circle.fill", qs(L10n::tr("Site info")),
                                  typeface(large_ ? 15 : 12, QFont::DemiBold), primary(), 6));
    if (model && model->forms()) {
        const auto& forms = *model->forms();
        // Both forms are given when they differ, as in "münchen.de = xn--mnchen-3ya.de"; a plain
        // ASCII host is shown once.
        std::string host = forms.unicode == forms.ascii ? forms.unicode : forms.unicode + " = " + forms.ascii;
        auto* hostLabel =
            new ElidedLabel(qs(host), typeface(large_ ? 13 : 11, QFont::Normal, true), secondary(), Qt::ElideMiddle);
        hostLabel->setObjectName("siteInfoHost");
        header->addWidget(hostLabel, 1);
    } else {
        // With no model or no host, the stretch keeps the title at the left.
        header->addStretch(1);
    }
    return header;
}

QHBoxLayout* PickerView::popularityRow(const SiteInfoLine& popularity) {
    const double text = callout(large_);
    auto* row = hbox(6);
    row->addWidget(label(qs(popularity.label), typeface(text), secondary()));
    auto* value = label(qs(popularity.value), valueFont(popularity.tone, text), toneColor(popularity.tone));
    value->setObjectName("siteInfoPopularity");
    row->addWidget(value);
    row->addStretch(1);
    return row;
}

// The domain registration's or the certificate's part: its title over what the lookup gave.
QWidget* PickerView::siteInfoBlock(const char* title, const SiteInfoModel::Phase& phase, const char* name) {
    // `title` is an untranslated key and `name` the object name of the block. The phase decides
    // the body: a waiting text, the failure's own text or a table of lines. Any other phase leaves
    // just the title.
    const double text = callout(large_);
    auto* box = new QWidget;
    box->setObjectName(name);
    auto* column = vbox(box, 3);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* titleRow = hbox(6);
    titleRow->addWidget(label(qs(L10n::tr(title)), typeface(large_ ? 13 : 11, QFont::DemiBold), primary()));
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    if (std::holds_alternative<SiteInfoModel::Loading>(phase)) {
        column->addWidget(label(qs(L10n::tr("Looking up…")), typeface(text), secondary()));
    } else if (const auto* failed = std::get_if<SiteInfoModel::Failed>(&phase)) {
        auto* note = label(qs(failed->text), typeface(text), secondary());
        note->setWordWrap(true);
        column->addWidget(note);
    } else if (const auto* lines = std::get_if<SiteInfoModel::Lines>(&phase)) {
        // Nested in the column, the grid returned by siteInfoLines gets its owner here.
        column->addLayout(siteInfoLines(*lines));
    }
    column->addStretch(1);
    return box;
}

QGridLayout* PickerView::siteInfoLines(const SiteInfoModel::Lines& lines) {
    const double text = callout(large_);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    int row = 0;
    for (const auto& line : lines) {
        // A line without a label is a remark: it spans both columns and moves on to the next row
        // by itself. For a labelled line the key stays on `row` and adding the value moves on, so
        // the two share a row.
        if (line.label.empty()) {
            auto* note = label(qs(line.value), typeface(text, QFont::Medium), toneColor(line.tone));
            note->setWordWrap(true);
            grid->addWidget(note, row++, 0, 1, 2);
            continue;
        }
        auto* key = label(qs(line.label), typeface(text), secondary());
        grid->addWidget(key, row, 0, Qt::AlignTop | Qt::AlignLeft);
        auto* value = label(qs(line.value), valueFont(line.tone, text), toneColor(line.tone));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Only a vertical alignment: a horizontal one would give the label its preferred
        // width, narrower than the column the grid measured its wrapped height for.
        grid->addWidget(value, row++, 1, Qt::AlignTop);
    }
    // The values take all the spare width, while the labels keep to what they need.
    grid->setColumnStretch(1, 1);
    return grid;
}

QWidget* PickerView::safetyWarning() {
    // Red stands for a possible script in the link or a deceptive domain, orange for the rest. One
    // red cause colours the whole panel, including an accompanying notice that would be orange on
    // its own.
    bool red = !state_.xssFindings().empty() || state_.domainIsDeceptive();
    QColor fill = red ? QColor(0xd7, 0x26, 0x1e) : QColor(0xf0, 0x8a, 0x00);
    fill.setAlphaF(0.85);
    auto* panel = new Panel(fill, 8);
    panel->setObjectName(red ? "safetyRed" : "safetyOrange");
    int pad = large_ ? 10 : 6;
    auto* stack = vbox(panel, 3, pad);
    QColor white(Qt::white);
    QFont titleFont = typeface(large_ ? 15 : 12, QFont::DemiBold);
    QFont body = typeface(callout(large_));
    QFont mono = typeface(callout(large_), QFont::Normal, true);
    // The text width left inside the column's margins and the panel's padding. Large, with a
    // column of 620: 620 - 40 - 20 = 560.
    int available = static_cast<int>(columnWidth()) - 2 * columnMargin(large_) - 2 * pad;
    auto findingRow = [&](const LinkSafety::Finding& finding) {
        auto* row = new QLabel;
        QString labelText = qs(L10n::tr(finding.label));
        QFontMetrics labelMetrics(typeface(callout(large_), QFont::Medium));
        QFontMetrics monoMetrics(mono);
        // The excerpt gets what the label and the two spaces after it leave, but at least 40, so
        // that a long label cannot squeeze it to nothing. It is shortened in the middle, which
        // keeps both its start and its end readable.
        int room = std::max(40, available - labelMetrics.horizontalAdvance(labelText + "  "));
        QString excerpt = monoMetrics.elidedText(qs(finding.excerpt), Qt::ElideMiddle, room);
        row->setTextFormat(Qt::RichText);
        // The excerpt comes from the link and the label reads rich text, so it is escaped;
        // otherwise a tag in the link would be taken as markup. Passing all three values to one
        // arg call replaces the markers in a single pass. With chained calls a "%20" inside the
        // excerpt could itself be taken for a marker.
        row->setText(
            QString("<span style='font-weight:500'>%1</span>&nbsp;&nbsp;<span style='font-family:\"%2\"'>%3</span>")
                .arg(labelText.toHtmlEscaped(), mono.family(), excerpt.toHtmlEscaped()));
        row->setFont(body);
        QPalette p = row->palette();
        p.setColor(QPalette::WindowText, white);
        row->setPalette(p);
        stack->addWidget(row);
    };
    auto xss = state_.xssFindings();
    if (!xss.empty()) {
        stack->addWidget(symbolLabel("exclamationmark.shield.fill", qs(L10n::tr("Possible XSS attack in this link")),
                                     titleFont, white, 6, nullptr, true));
        for (const auto& f : xss) findingRow(f);
    }
    // Independent of the block above: a link with both kinds of finding shows both titles, each
    // over its own rows.
    auto domain = state_.domainFindings();
    if (!domain.empty()) {
        if (state_.domainIsDeceptive()) {
            stack->addWidget(symbolLabel("eye.trianglebadge.exclamationmark.fill",
                                         qs(L10n::tr("Lookalike domain: this may not be the site you think")),
                                         titleFont, white, 6, nullptr, true));
        } else {
            stack->addWidget(
                symbolLabel("globe", qs(L10n::tr("International domain name: check that it is the site you expect")),
                            titleFont, white, 6, nullptr, true));
        }
        for (const auto& f : domain) findingRow(f);
    }
    auto* closing =
        label(qs(L10n::tr("It was not opened automatically. Check the address before opening it.")), body, white);
    closing->setWordWrap(true);
    stack->addWidget(closing);
    return panel;
}

QWidget* PickerView::optionsSection() {
    using Choice = PickerState::RememberChoice;
    auto* panel = new Panel(secondary(0.08), 8);
    int inset = large_ ? 12 : 8;
    auto* stack = vbox(panel, large_ ? 8 : 6, inset);
    // No current choice counts as "Just once", which leaves out the expression fields, the
    // duration row and the summary.
    Choice current = state_.currentChoice().value_or(Choice::once);
    stack->addLayout(optionsGrid(current));
    // At most one of the two expression fields is shown. The other stays hidden under the view
    // with its text, ready for a change of choice.
    if (current == Choice::pattern) stack->addWidget(shownIn(panel, patternField(), state_.customPattern()));
    if (current == Choice::window) stack->addWidget(shownIn(panel, windowField(), state_.windowPattern()));
    if (current != Choice::once) addRememberSummary(stack);
    return panel;
}

QGridLayout* PickerView::optionsGrid(PickerState::RememberChoice current) {
    using Choice = PickerState::RememberChoice;
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(large_ ? 10 : 8);
    // The capsule is a temporary, made for its size hint and never shown. It gives the labels the
    // height of a real chip in the present size.
    OptionRows rows(grid, typeface(callout(large_)), Capsule("Ag", false, large_, {}).sizeHint().height());
    rows.add("Open in", openInChoice());
    rows.add("Remember", nullptr, rememberChips(current));
    // A duration has meaning just for something remembered, so the row is left out for "Just once"
    // and also when no durations are set up.
    if (current != Choice::once && !state_.durations.empty()) rows.add("For", durationChips());
    grid->setColumnStretch(1, 1);
    return grid;
}

QWidget* PickerView::openInChoice() {
    // The segment numbers are 0 for a new tab, 1 for a new window and 2 for the current tab. This
    // line, the order of `modes` and the callback below all encode that mapping and must change
    // together.
    int chosen = state_.openIn() == OpenIn::newTab ? 0 : state_.openIn() == OpenIn::newWindow ? 1 : 2;
    QStringList modes{qs(L10n::tr("New tab")), qs(L10n::tr("New window"))};
    if (state_.offersCurrentTab) modes << qs(L10n::tr("Current tab"));
    auto* openIn = new Segmented(modes, chosen, large_, [this](int i) {
        state_.setOpenIn(i == 0 ? OpenIn::newTab : i == 1 ? OpenIn::newWindow : OpenIn::currentTab);
    });
    openIn->setObjectName("openIn");
    openIn->setToolTip(state_.offersCurrentTab
                           ? keysNamed("Where the link opens (⌘N cycles). Current tab replaces the page shown in the "
                                       "browser's front window; Safari and some browsers decide about new windows "
                                       "themselves.")
                           : keysNamed("Where the link opens (⌘N switches)."));
    return openIn;
}

QLayout* PickerView::rememberChips(PickerState::RememberChoice current) {
    using Choice = PickerState::RememberChoice;
    auto* chips = new FlowLayout(large_ ? 6 : 4);
    // The texts are translation keys. at() throws for a choice missing from this table, so a new
    // choice needs an entry here before the state offers it.
    static const std::map<Choice, const char*> titles{
        {Choice::once, "Just once"},      {Choice::page, "This page"},  {Choice::host, "This host"},
        {Choice::domain, "Whole domain"}, {Choice::pattern, "Pattern"}, {Choice::window, "This app window"}};
    for (Choice choice : state_.choices()) {
        auto* chip = new Capsule(qs(L10n::tr(titles.at(choice))), choice == current, large_, [this, choice] {
            // The scope index is the numeric value of the choice, so the order of the enumerators
            // matters to the state. A click on the chip already in force changes nothing.
            if (state_.scopeIndex() != static_cast<int>(choice)) state_.setScopeIndex(static_cast<int>(choice));
        });
        if (choice == Choice::once) chip->setToolTip(qs(L10n::tr("Opens this link only; nothing is remembered.")));
        chips->addWidget(chip);
    }
    return chips;
}

QWidget* PickerView::durationChips() {
    auto* durations = new FlowLayout(large_ ? 6 : 4);
    // Captures by reference because it runs within this function alone. The chip's own callback
    // runs later, on a click, and so holds copies.
    auto addDuration = [&](int index, const std::string& title) {
        durations->addWidget(new Capsule(qs(title), index == state_.durationIndex(), large_, [this, index] {
            if (state_.durationIndex() != index) state_.setDurationIndex(index);
        }));
    };
    // Index 0 is "Always" and index i + 1 is durations[i], so with two durations set up the chips
    // carry 0, 1 and 2. durationIndex uses the same numbering.
    addDuration(0, L10n::tr("Always"));
    for (size_t i = 0; i < state_.durations.size(); ++i)
        addDuration(static_cast<int>(i) + 1, state_.durations[i].title());
    // A layout cannot carry a tooltip, so a widget holds the chips and shows it for the whole row.
    auto* holder = new QWidget;
    holder->setLayout(durations);
    holder->setToolTip(
        keysNamed("How long the choice is remembered (⌘D cycles). A temporary rule is removed once it expires; "
                  "Settings › Rules "
                  "sets the durations."));
    return holder;
}

// What the choice remembers: the lead, red while the pattern is not valid, over its subject.
void PickerView::addRememberSummary(QVBoxLayout* stack) {
    auto [lead, subject] = state_.rememberParts();
    auto scope = state_.remember();
    // Invalid means that there is a scope to remember but no matcher can be made from it for the
    // current link. Without a scope nothing is invalid, and the lead keeps its usual colour.
    bool invalid = scope && !RuleAuthoring::matcher(*scope, state_.currentURL(), PublicSuffixList::shared());
    auto* leadLabel = label(qs(lead), typeface(callout(large_)), invalid ? QColor(0xd7, 0x26, 0x1e) : secondary());
    leadLabel->setObjectName("rememberLead");
    leadLabel->setWordWrap(true);
    stack->addWidget(leadLabel);
    if (subject) {
        stack->addSpacing(large_ ? 6 : 4);
        QFont subjectFont = typeface(large_ ? 16 : 13, QFont::Bold);
        auto* subjectLabel = label(qs(*subject), subjectFont, primary());
        subjectLabel->setObjectName("rememberSubject");
        subjectLabel->setAlignment(Qt::AlignHCenter);
        subjectLabel->setWordWrap(true);
        subjectLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Room for three lines and 2 points to spare; a longer subject is cut off there and cannot
        // push the browser list down.
        subjectLabel->setMaximumHeight(QFontMetrics(subjectFont).lineSpacing() * 3 + 2);
        stack->addWidget(subjectLabel);
    }
}

// Builds one row of the list. `position` is the place among the visible rows and serves hovering,
// the selection and the digit badge. The row's `id` goes to the choose callback, so a choice names
// the browser itself and not the place it happened to have.
QWidget* PickerView::rowView(const PickerRow& row, int position) {
    bool selected = position == state_.selected();
    int id = row.id;
    auto* view = new RowView(
        selected, [this, position] { state_.hover(position); },
        [this, id] {
            // Asks the system for the keys held right now; keyboardModifiers would give what the
            // last event delivered to the application said. The callback's last argument means a
            // private window, so Shift with a click does the same as the private button, which
            // passes true there.
            auto mods = QGuiApplication::queryKeyboardModifiers();
            if (onChoose_) onChoose_(id, mods & Qt::AltModifier, mods & Qt::ShiftModifier);
        },
        nullptr);
    AccessibleControls::markListItem(view, selected);
    view->setObjectName(QString("row%1").arg(position));
    view->setAccessibleName(qs(row.label));
    view->setFixedHeight(static_cast<int>(PickerMetrics::rowHeight(large_)));
    auto* outer = new QHBoxLayout(view);
    outer->setContentsMargins(large_ ? 12 : 8, large_ ? 8 : 5, large_ ? 6 : 4, large_ ? 8 : 5);
    outer->setSpacing(2);
    auto* content = hbox(large_ ? 10 : 8);
    int side = large_ ? 36 : 24;
    content->addWidget(new BrowserIcon(PickerIcons::application(row.icon, row.label), row.avatar, side), 0,
                       Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->setContentsMargins(0, 0, 0, 0);
    auto* name = new ElidedLabel(qs(row.label), typeface(large_ ? 16 : 13, QFont::Medium), primary(), Qt::ElideRight);
    texts->addWidget(name);
    auto elided = [&](const std::string& text, double size) {
        return new ElidedLabel(qs(text), typeface(size), secondary(), Qt::ElideRight);
    };
    if (row.account) texts->addWidget(elided(*row.account, callout(large_)));
    if (!row.detail.empty()) texts->addWidget(elided(row.detail, callout(large_)));
    texts->addStretch(0);
    auto* textBox = new QWidget;
    textBox->setLayout(texts);
    // Ignoring the width hint lets the texts shrink to the room that is left and shorten
    // themselves; otherwise a long account name would force the row wider than its grid column.
    textBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    content->addWidget(textBox, 1, Qt::AlignVCenter);
    content->addSpacing(8);

    // Shown while "Current tab" is chosen and this browser cannot do it. The reason is read
    // without a check, so an unavailable row must carry one.
    if (state_.openIn() == OpenIn::currentTab && !row.currentTab.isAvailable()) {
        auto* notice = new QLabel;
        int glyph = large_ ? 15 : 12;
        notice->setPixmap(PickerIcons::symbol("plus.square.on.square", glyph, secondary()));
        notice->setToolTip(qs(L10n::tr("Current tab is not available for %@: %@. It opens in a new tab.",
                                       {row.label, reasonText(*row.currentTab.reason()).toStdString()})));
        content->addWidget(notice, 0, Qt::AlignVCenter);
    }
    // Rows without a digit key get no badge, and their text has the room instead.
    if (auto digit = PickerKeys::badge(position))
        content->addWidget(new DigitBadge(qs(*digit), large_, view), 0, Qt::AlignVCenter);
    outer->addLayout(content, 1);

    // The selected row shows its private button, and while Shift is held all rows do. The button
    // is filled in just for browsers that support a private window, which shows what a choice with
    // Shift would do.
    bool shown = selected || state_.shiftHeld();
    bool active = state_.shiftHeld() && row.supportsPrivate;
    auto* privateButton = new PrivateButton(
        large_, shown, row.supportsPrivate, active,
        [this, id] {
            if (onChoose_) onChoose_(id, false, true);
        },
        view);
    privateButton->setToolTip(row.supportsPrivate
                                  ? keysNamed("Open in a private window (⇧). Nothing is remembered.")
                                  : qs(L10n::tr("%@ cannot be opened in a private window by QuillGate.", {row.label})));
    privateButton->setAccessibleName(qs(L10n::tr("Open %@ in a private window", {row.label})));
    outer->addWidget(privateButton, 0, Qt::AlignVCenter);
    // Pointer movements over the row's parts reach the row, which they do not accept.
    for (auto* part : view->findChildren<QWidget*>()) part->setMouseTracking(true);
    return view;
}

QWidget* PickerView::browserSection() {
    auto* box = new QWidget;
    auto* stack = vbox(box, large_ ? 6 : 4);
    auto visible = state_.visibleRows();
    QFont style = typeface(callout(large_));
    if (!state_.filter().empty()) {
        auto* line = hbox(6);
        auto* icon = new QLabel;
        int glyph = qRound(style.pixelSize() * 1.2);
        icon->setPixmap(PickerIcons::symbol("line.3.horizontal.decrease.circle", glyph, primary()));
        line->addWidget(icon);
        QFont bold = style;
        bold.setWeight(QFont::DemiBold);
        line->addWidget(label(qs(state_.filter()), bold, primary()));
        // The note stands beside the filter text, since the list below is then empty but keeps its
        // height.
        if (visible.empty()) line->addWidget(label(qs(L10n::tr("no browser matches")), style, secondary()));
        line->addStretch(1);
        stack->addLayout(line);
    }

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // See-through without a style sheet, which would restyle every row inside.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // The height is settled before the rows exist, from the counts alone; fittedHeight may reduce
    // it later.
    scroll->setFixedHeight(static_cast<int>(std::lround(listHeight())));
    auto* gridHost = new QWidget;
    auto* grid = new QGridLayout(gridHost);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    int columns = std::max(1, state_.columns());
    for (int c = 0; c < columns; ++c) {
        // Equal stretch with a small minimum makes the columns equally wide, whatever the lengths
        // of the names in them.
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, 10);
    }
    for (int i = 0; i < static_cast<int>(visible.size()); ++i) {
        auto* row = rowView(visible[static_cast<size_t>(i)], i);
        // Appended in the order of the positions, which is what lets rowWidget use a position as
        // its index.
        rowWidgets_.push_back(row);
        grid->addWidget(row, i / columns, i % columns, Qt::AlignTop);
    }
    int lines = (static_cast<int>(visible.size()) + columns - 1) / columns;
    int rowHeight = static_cast<int>(PickerMetrics::rowHeight(large_));
    // Large, 5 rows in 2 columns: 3 lines of 62 and 2 gaps of 4 make 194. A fixed height is needed
    // because the scroll area stretches its content to the viewport, which would spread a few
    // filtered rows apart.
    gridHost->setFixedHeight(lines > 0 ? lines * rowHeight + (lines - 1) * 4 : 0);
    scroll->setWidget(gridHost);
    gridHost->setAutoFillBackground(false);  // the scroll area turned it on
    list_ = scroll;
    stack->addWidget(scroll);

    // With 12 rows and a limit of 8 this is 4, the number on the button. It is zero or negative
    // when the limit covers all rows, and then there is nothing more to offer.
    int hidden = static_cast<int>(state_.rows.size()) - state_.collapsedLimit;
    QString moreText, moreSymbol;
    std::function<void()> moreAction;
    if (!state_.isFiltering() && !state_.expanded() && hidden > 0) {
        moreText = hidden == 1 ? qs(L10n::tr("Show 1 more browser"))
                               : qs(L10n::tr("Show %lld more browsers", {static_cast<long long>(hidden)}));
        moreSymbol = "chevron.down";
        moreAction = [this] { state_.setExpanded(true); };
    } else if (state_.expanded() && !state_.isFiltering()) {
        moreText = qs(L10n::tr("Show fewer browsers"));
        moreSymbol = "chevron.up";
        moreAction = [this] { state_.setExpanded(false); };
    }
    // An empty action means that neither case applied, as during filtering, when the state of the
    // list is not the user's to change here.
    if (moreAction) {
        auto* more = new SymbolButton(moreSymbol, moreText, callout(large_), accent(), moreAction);
        more->setObjectName("moreButton");
        auto* line = hbox(0);
        line->addWidget(more);
        line->addStretch(1);
        stack->addLayout(line);
    }
    return box;
}

QWidget* PickerView::footer() {
    auto* box = new QWidget;
    auto* row = hbox(8);
    box->setLayout(row);
    QFont style = typeface(caption2(large_));
    auto* hint = new ElidedLabel(keysNamed("↵ open · 1…9 0 pick · ⇧ private · type to filter · esc cancel"), style,
                                 secondary(), Qt::ElideRight);
    hint->setObjectName("footerHint");
    row->addWidget(hint, 1);
    row->addSpacing(4);
    // Offered just while the windows panel is closed.
    if (state_.offersOpenWindows() && !state_.openWindows()) {
        auto* windows = new SymbolButton("macwindow.on.rectangle", large_ ? qs(L10n::tr("Open windows")) : QString(),
                                         callout(large_), secondary(), [this] { state_.toggleOpenWindows(); });
        windows->setObjectName("openWindowsButton");
        windows->setToolTip(keysNamed("Open the link in a browser window that is already open (⌘W)"));
        // In the compact size the button has no text, so a screen reader depends on this name; the
        // help button below gets one for the same reason.
        windows->setAccessibleName(qs(L10n::tr("Open windows")));
        row->addWidget(windows);
    }
    auto* help = new SymbolButton("keyboard", large_ ? qs(L10n::tr("All shortcuts")) : QString(), callout(large_),
                                  state_.showHelp() ? accent() : secondary(), [this] { state_.toggleHelp(); });
    help->setToolTip(qs(L10n::tr("All keyboard shortcuts (?)")));
    help->setAccessibleName(qs(L10n::tr("All shortcuts")));
    row->addWidget(help);
    return box;
}

// Brings the panel beside the column in line with the state. Unlike the column's sections, the
// overlay is kept from one refresh to the next while its model stays the same. It is replaced when
// the model is another one and removed when there is none. The stored model address serves for
// that comparison and is not dereferenced here.
void PickerView::refreshWindowsPanel() {
    std::shared_ptr<OpenWindowsModel> model = state_.openWindowsShared();
    if (overlay_ && (!model || overlayModel_ != model.get())) {
        overlay_->hide();
        overlay_->deleteLater();
        overlay_ = nullptr;
    }
    windowsPanel_->setVisible(model != nullptr);
    if (!model) return;
    windowsPanel_->setFixedWidth(static_cast<int>(std::lround(widths().windows)));
    // Uses the column's last reported height; a later report corrects the panel through
    // columnMeasured.
    windowsPanel_->setFixedHeight(static_cast<int>(std::max(pickerHeight_, large_ ? 260.0 : 200.0)));
    if (!overlay_) {
        auto icon = [this](const BrowserTarget& target) {
            // The first row of the same browser supplies the icon and name. A browser without a
            // row falls back on its name in the catalogue, and one missing there too on its bare
            // identifier.
            for (const auto& row : state_.rows)
                if (row.target.browser == target.browser) return PickerIcons::application(row.icon, row.label);
            const auto* browser = state_.catalog.browser(target.browser);
            return PickerIcons::application(target.browser, browser ? browser->definition.name : target.browser);
        };
        auto avatar = [this](const BrowserTarget& target) { return state_.catalog.avatar(target); };
        OpenWindowsOverlay::Actions actions;
        actions.choose = [this](const OpenWindows::Entry& entry) {
            if (state_.onChooseWindow) state_.onChooseWindow(entry);
        };
        actions.close = [this] { state_.closeOpenWindows(); };
        actions.reload = [this] {
            // Asks for the model at the moment of the click, so a panel closed in the meantime
            // loads nothing.
            if (auto* shown = state_.openWindows(); shown && state_.loadOpenWindows) state_.loadOpenWindows(*shown);
        };
        overlay_ = new OpenWindowsOverlay(model, state_.catalog, large_, icon, avatar, actions, windowsPanel_);
        overlayModel_ = model.get();
        // A widget can have one layout, so the one made for the first overlay is used again for
        // its successors.
        auto* layout = windowsPanel_->layout() ? windowsPanel_->layout() : new QVBoxLayout(windowsPanel_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(overlay_);
    }
    // Runs on each refresh with a model, for a kept overlay as well as a new one, so that the
    // keyboard focus shown in it follows the state.
    overlay_->refresh(state_.windowsFocused());
}

}  // namespace qg
