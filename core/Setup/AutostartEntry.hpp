#pragma once

#include <filesystem>
#include <string>

namespace qg {

// The entry that starts the program when the user logs in: an XDG autostart desktop
// entry, "autostart/quillgate.desktop" in the user's configuration folder.
namespace AutostartEntry {

std::filesystem::path file(const std::filesystem::path& configHome);
// The entry's text: `program` (an absolute path) started with "--login".
std::string text(const std::string& program);
// `program` as one argument of an Exec line, quoted when it needs to be, then
// escaped as a desktop entry's string value.
std::string execArgument(const std::string& program);
// The entry exists and is not hidden (switched off by the desktop's own settings).
bool isEnabled(const std::filesystem::path& file);
// Writes the entry (FileError when it cannot be written) or removes it.
void set(const std::filesystem::path& file, const std::string& program, bool on);

}  // namespace AutostartEntry
}  // namespace qg
