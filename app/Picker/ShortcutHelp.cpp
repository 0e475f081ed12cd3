#include "app/Picker/ShortcutHelp.hpp"

#include "Model/KeyNames.hpp"
#include "Picker/PickerState.hpp"
#include "Support/L10n.hpp"
#include "app/Picker/PickerStyle.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qg {

using namespace PickerStyle;

ShortcutHelp::Offers ShortcutHelp::Offers::of(const PickerState& state) {
    return {state.offersCurrentTab, state.offersOpenWindows(), state.offersSiteInfo};
}

std::vector<std::vector<ShortcutHelp::Line>> ShortcutHelp::groups(const Offers& offers) {
    std::vector<std::vector<Line>> table{
        {{"↵", "Open with the selected browser"},
         {"1…9 0", "Open with that browser"},
         {"↑ ↓", "Move the selection"},
         {"A–Z", "Filter the browsers (⌫ removes a letter, esc clears)"},
         {"esc", "Cancel"}},
        {{"⇧", "Private window (with ↵, a number or a click)"},
         {"⌥", "Remember for the whole domain (with ↵, a number or a click)"},
         {"← →", "Change what is remembered"},
         {"⌘D", "Change how long it is remembered"}},
        {{"⌘L", "Edit the link"}, {"⌘C", "Copy the link and close"}},
    };
    auto& options = table[1];
    options.push_back(
        {"⌘N", offers.currentTab ? "Cycle new tab, new window, current tab" : "Switch between new tab and new window"});
    options.push_back({"⌘T", "Open in a new tab"});
    if (offers.currentTab) options.push_back({"⌘R", "Open in the current tab"});
    if (offers.openWindows) options.push_back({"⌘W", "Choose among the open browser windows"});
    if (offers.siteInfo) table[2].push_back({"⌘I", "Show or hide site info"});
    table[2].push_back({"?", "Show or hide these shortcuts"});
    for (auto& group : table)
        for (auto& line : group) line.keys = KeyNames::written(line.keys);
    return table;
}

ShortcutHelp::ShortcutHelp(const Offers& offers, bool large, int width, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    int inset = large ? 12 : 8;
    outer->setContentsMargins(inset, inset, inset, inset);
    outer->setSpacing(6);
    outer->addWidget(label(qs(L10n::tr("Keyboard shortcuts")), typeface(large ? 13 : 11, QFont::DemiBold), primary()));

    QBoxLayout* groupsLayout = large ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
    groupsLayout->setSpacing(large ? 18 : 6);
    for (const auto& group : groups(offers)) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(3);
        int row = 0;
        for (const auto& line : group) {
            auto* keys = label(qs(line.keys), typeface(callout(large), QFont::DemiBold, false, true), primary());
            keys->setAlignment(Qt::AlignRight | Qt::AlignTop);
            auto* text = label(qs(L10n::tr(line.text)), typeface(callout(large)), secondary());
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            grid->addWidget(keys, row, 0, Qt::AlignRight | Qt::AlignTop);
            grid->addWidget(text, row, 1, Qt::AlignTop);
            ++row;
        }
        grid->setColumnStretch(1, 1);
        grid->setRowStretch(row, 1);
        groupsLayout->addLayout(grid, 1);
    }
    outer->addLayout(groupsLayout);
    if (large && outer->minimumSize().width() > width) groupsLayout->setDirection(QBoxLayout::TopToBottom);
}

void ShortcutHelp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(secondary(0.08));
    p.drawRoundedRect(rect(), 8, 8);
}

}  // namespace qg
