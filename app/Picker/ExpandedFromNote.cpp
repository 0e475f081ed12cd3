/*
 * Builds a one-line note, a symbol beside the shortened form of the original link, and keeps the
 * full address within reach as a tooltip.
 */
#include "app/Picker/ExpandedFromNote.hpp"

#include "LinkPrep/ShortLinks.hpp"
#include "Support/L10n.hpp"
#include "app/Picker/PickerStyle.hpp"

#include <QHBoxLayout>

namespace qg {

std::string ExpandedFromNote::text(const URL& from) {
    return L10n::tr("Expanded from %@", {ShortLinks::shortText(from)});
}

ExpandedFromNote::ExpandedFromNote(const URL& from, bool large, QWidget* parent) : QWidget(parent) {
    // Constructed with `this`, the layout installs itself on the widget, which then owns it.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PickerStyle::symbolLabel("arrow.up.left.and.arrow.down.right", PickerStyle::qs(text(from)),
                                               PickerStyle::typeface(PickerStyle::callout(large)),
                                               PickerStyle::secondary(), 4, this));
    setObjectName("expandedFromNote");
    setToolTip(PickerStyle::qs(from.absoluteString()));
}

}  // namespace qg
