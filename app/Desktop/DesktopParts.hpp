#pragma once

#include "app/Model/AppModel.hpp"

namespace qg {

// Gives the model the parts of this desktop that are made of the model itself: the
// settings window and the mail and scheme choosers, whose menus wait for the picker.
void addDesktopParts(AppModel::Parts& parts);

}  // namespace qg
