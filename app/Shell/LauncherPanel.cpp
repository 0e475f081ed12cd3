/*
 * Offers one input field that turns typed text into a link and hands it to a callback. Each edit
 * goes through updatePreview(), which normalises the text just as submit() does, so the preview
 * shows the link that Enter would open. The field's key presses are filtered through the panel's
 * keyPressEvent(), where Enter submits and Escape cancels. The panel deletes itself on closing;
 * dismissed() is emitted when the user cancels, not after a submit.
 */
#include "app/Shell/LauncherPanel.hpp"

#include "Input/LauncherInput.hpp"
#include "Support/L10n.hpp"
#include "Support/Unicode.hpp"
#include "app/Platform/DesktopPlatform.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace qg {

namespace {
constexpr int panelWidth = 620;
// Counted in code points, not bytes: a text of 4095 is still taken, one of 4096 is not.
constexpr std::size_t maxPrefill = 4095;

QString localised(const char* text) { return QString::fromStdString(L10n::tr(text)); }
}  // namespace

// Decides whether the clipboard text may start out in the field. Missing, blank or overlong text,
// text that is no address and schemes other than http and https give nothing. What comes back is
// the trimmed text as copied, not the parsed address.
std::optional<std::string> LauncherPanel::prefill(const std::optional<std::string>& clipboard) {
    if (!clipboard) return std::nullopt;
    std::string trimmed = Unicode::trimWhiteSpace(*clipboard);
    if (trimmed.empty() || Unicode::codePoints(trimmed).size() > maxPrefill) return std::nullopt;
    const auto address = LauncherInput::address(trimmed);
    if (!address) return std::nullopt;
    const auto scheme = address->scheme();
    if (scheme) {
        // The scheme is compared in lower case, so "HTTPS" passes like "https". An address without
        // a scheme skips this check.
        const std::string lower = Unicode::asciiLower(*scheme);
        if (lower != "http" && lower != "https") return std::nullopt;
    }
    // An e-mail address ("alice@example.com") is no web link, though a scheme would make one of it.
    if (!LauncherInput::hasScheme(trimmed) && address->user()) return std::nullopt;
    return trimmed;
}

// Centres the panel horizontally and puts its bottom edge 12% of the height above the middle. For
// an area of 1920 by 1080 at the origin and a panel of 620 by 160, the bottom is 540 - 129.6 =
// 410.4, which gives (650, 250) after truncation.
QPoint LauncherPanel::placement(const QRect& area, const QSize& panel) {
    const double centreX = area.x() + area.width() / 2.0;
    const double centreY = area.y() + area.height() / 2.0;
    const double bottom = centreY - 0.12 * area.height();
    return {static_cast<int>(centreX - panel.width() / 2.0), static_cast<int>(bottom - panel.height())};
}

LauncherPanel::LauncherPanel(std::string prefill, std::string searchURL, Submit submit, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), searchURL_(std::move(searchURL)),
      submit_(std::move(submit)) {
    // Kept as a replaceable callable; submit() goes on with an empty token if none is set.
    activationForSubmit = [](QWidget* panel) {
        return DesktopPlatform::current().requestActivation(panel->windowHandle(), {});
    };
    // Rounded corners need a window system that blends: without one the corners outside
    // them would come out black, and the panel is square instead.
    if (DesktopPlatform::current().blendsTranslucency()) setAttribute(Qt::WA_TranslucentBackground);
    // Closing schedules the deletion, so the pointer others hold to the panel does not stay valid
    // after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(localised("Open URL"));
    setObjectName(QStringLiteral("launcherPanel"));
    setFixedWidth(panelWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(localised("Open URL"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto* closeButton = new QToolButton;
    closeButton->setText(QStringLiteral("✕"));
    closeButton->setAutoRaise(true);
    closeButton->setFixedSize(22, 22);
    closeButton->setToolTip(localised("Cancel (esc)"));
    closeButton->setAccessibleName(localised("Cancel (esc)"));
    connect(closeButton, &QToolButton::clicked, this, [this] {
        close();
        Q_EMIT dismissed();
    });
    header->addWidget(title);
    header->addStretch();
    header->addWidget(closeButton);
    layout->addLayout(header);

    field_ = new QLineEdit(QString::fromStdString(prefill));
    field_->setPlaceholderText(localised("Type a URL, a domain or search words"));
    field_->setAccessibleName(localised("URL, domain or search words"));
    QFont fieldFont = field_->font();
    fieldFont.setPointSizeF(12);
    field_->setFont(fieldFont);
    // The filter sees key presses before the line edit does, so Enter and Escape work while the
    // field has the focus.
    field_->installEventFilter(this);
    layout->addWidget(field_);

    preview_ = new QLabel;
    preview_->setObjectName(QStringLiteral("launcherPreview"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    preview_->setFont(mono);
    SettingsStyle::useSecondaryText(preview_);
    preview_->setTextFormat(Qt::PlainText);
    layout->addWidget(preview_);

    auto* hint = new QLabel(localised("↵ open · alt+↵ choose the browser · esc close"));
    SettingsStyle::useSecondaryText(hint);
    layout->addWidget(hint);

    connect(field_, &QLineEdit::textChanged, this, &LauncherPanel::updatePreview);
    // The prefilled text was set before the connection above existed, so the first preview has to
    // be made by hand.
    updatePreview();
    // With everything selected, the first key typed replaces the prefilled link, while Enter
    // accepts it.
    field_->selectAll();
    // Giving the panel the focus puts the cursor in the field.
    setFocusProxy(field_);
}

QString LauncherPanel::text() const { return field_->text(); }
QString LauncherPanel::preview() const { return preview_->text(); }

void LauncherPanel::updatePreview() {
    const auto url = LauncherInput::normalize(field_->text().toStdString(), searchURL_);
    // A space stands in when the text gives no link, which clears an earlier one from both label
    // and tooltip.
    const QString full = url ? QString::fromStdString(url->absoluteString()) : QStringLiteral(" ");
    preview_->setToolTip(full);
    // 40 is the sum of the left and right margins, leaving 580 pixels. Cutting in the middle keeps
    // the host and the end of a long link visible; the tooltip has all of it.
    preview_->setText(preview_->fontMetrics().elidedText(full, Qt::ElideMiddle, panelWidth - 40));
}

// Normalises the text again and passes the link on. Unusable input beeps, emits refused() and
// leaves the panel open with the text in place, so it can be corrected.
void LauncherPanel::submit(bool alwaysPick) {
    const auto url = LauncherInput::normalize(field_->text().toStdString(), searchURL_);
    if (!url) {
        QApplication::beep();
        Q_EMIT refused();
        return;
    }
    // Requested while the panel is still open, because the request is made with the panel's
    // window.
    const std::string token = activationForSubmit ? activationForSubmit(this) : std::string();
    // The callback is copied and run after close(), so it does not depend on the panel and
    // whatever it opens does not compete with it.
    Submit submit = submit_;
    close();
    submit(*url, alwaysPick, token);
}

// Passes the field's key presses to keyPressEvent() and uses the accepted flag as the answer:
// Enter and Escape stop here, while other keys are ignored there and go on to the line edit.
bool LauncherPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return event->isAccepted();
    }
    return QWidget::eventFilter(watched, event);
}

void LauncherPanel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        // Holding Alt with Enter asks for the browser choice; other modifiers make no difference.
        submit(event->modifiers() & Qt::AltModifier);
        return;
    case Qt::Key_Escape:
        event->accept();
        close();
        Q_EMIT dismissed();
        return;
    default: event->ignore();
    }
}

void LauncherPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Follows the attribute set in the constructor, so the corners are rounded only where the
    // background can blend.
    const double radius = testAttribute(Qt::WA_TranslucentBackground) ? 16 : 0;
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, palette().window());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawPath(path);
}

}  // namespace qg
