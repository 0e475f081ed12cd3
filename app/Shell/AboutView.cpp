/*
 * Builds the About pane once, in its constructor, as a fixed-width column of icon, name, version,
 * description and links. Nothing is updated later, so the pane keeps no pointers to its parts. The
 * helpers settle how text is read: plain() never interprets markup, while link() produces rich
 * text and therefore escapes what it is given.
 */
#include "app/Shell/AboutView.hpp"

#include "Support/L10n.hpp"
#include "app/Brand/AppInfo.hpp"
#include "app/Brand/BrandMark.hpp"
#include "app/Platform/AccessibleControls.hpp"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace qg {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// A link that is one Tab stop: Tab selects its link as it enters (a label would take the
// focus first and select its link only at the next Tab).
class LinkLabel : public QLabel {
  protected:
    // The base class goes first, so the label has the focus when it is asked to step to its link.
    // Tab steps forwards and Shift+Tab backwards; focus from a click or from code is left alone.
    void focusInEvent(QFocusEvent* event) override {
        QLabel::focusInEvent(event);
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
};

// Makes a label holding a single link. Address and title are both escaped, since a quote or an
// ampersand in either would otherwise be read as part of the markup.
QLabel* link(const std::string& address, const std::string& title) {
    auto* label = new LinkLabel;
    AccessibleControls::markLink(label, q(address));  // before its text: that makes its interface
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(q(address).toHtmlEscaped(), q(title).toHtmlEscaped()));
    // Qt opens the address itself with the desktop's handler, so no linkActivated slot is needed.
    label->setOpenExternalLinks(true);
    // Includes keyboard access to links, without which LinkLabel would have nothing to select on
    // Tab.
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setAccessibleName(q(title));
    return label;
}

QLabel* plain(const std::string& text) {
    auto* label = new QLabel(q(text));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

AboutView::AboutView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("about"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignHCenter);
    // With margins of 24 on both sides, 412 of the 460 pixels remain for the content, and the
    // description wraps at that.
    setFixedWidth(460);

    auto* icon = new QLabel;
    // The application's icon, as the welcome window and the desktop entry show it.
    icon->setPixmap(BrandMark::applicationIcon(88, devicePixelRatioF(), palette().text().color()));
    icon->setAccessibleName(QStringLiteral("QuillGate"));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);

    auto* name = plain("QuillGate");
    QFont title = name->font();
    // Scales the user's own font instead of fixing a size: 10 points become 16.
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setBold(true);
    name->setFont(title);
    column->addWidget(name);

    // The two placeholders are filled in order, version first and then build.
    auto* version = plain(L10n::tr("Version %@ (%@)", {AppInfo::version(), AppInfo::build()}));
    version->setObjectName(QStringLiteral("version"));
    QFont digits = version->font();
    // The style hint steers Qt to another fixed-width font if no family of the name below exists.
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    version->setFont(digits);
    column->addWidget(version);

    auto* description = plain(L10n::tr("Every link you click, in the right browser and profile."));
    description->setWordWrap(true);
    column->addWidget(description);

    auto* footer = new QVBoxLayout;
    footer->setSpacing(4);
    // Shared by the maker's line and all the links; a 10 point font gives 8.5.
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    auto* maker = plain(AppInfo::makerLine());
    maker->setFont(caption);
    footer->addWidget(maker, 0, Qt::AlignHCenter);
    auto* links = new QHBoxLayout;
    links->setSpacing(12);
    // The order of this list is the order on screen from left to right.
    for (auto* label : {link(AppInfo::website(), AppInfo::siteHost()), link(AppInfo::privacy(), L10n::tr("Privacy")),
                        link(AppInfo::terms(), L10n::tr("Terms")), link(AppInfo::notice(), L10n::tr("Legal notice")),
                        link(AppInfo::licenses(), L10n::tr("Licenses"))}) {
        label->setFont(caption);
        links->addWidget(label);
    }
    footer->addLayout(links);
    auto* mail = link("mailto:" + AppInfo::supportEmail(), AppInfo::supportEmail());
    mail->setFont(caption);
    footer->addWidget(mail, 0, Qt::AlignHCenter);
    // Joins the finished footer to the pane's own layout, which makes this widget the parent of
    // the labels inside and so their owner.
    column->addLayout(footer);
}

}  // namespace qg
