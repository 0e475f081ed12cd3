#include "Launch/Bounce.hpp"

#include "Launch/LaunchCommand.hpp"

namespace qg::Bounce {

bool isSupported(std::string_view desktopID) { return LaunchCommand::tabProperty(desktopID).has_value(); }

}  // namespace qg::Bounce
