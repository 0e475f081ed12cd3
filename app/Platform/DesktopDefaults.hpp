#pragma once

#include <optional>
#include <string>

namespace qg {

// The desktop's default applications as GIO reads them: the mimeapps.list files of the
// configuration and data folders (the desktop's own list first), then the entries that
// declare the type. No helper program runs; GIO keeps the files read and follows their
// changes. Safe on any thread.
namespace DesktopDefaults {

// The desktop-entry file name of the default application for the MIME type
// ("x-scheme-handler/mailto" → "thunderbird.desktop"); nothing when there is none.
std::optional<std::string> forType(const std::string& mimeType);

}  // namespace DesktopDefaults
}  // namespace qg
