#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// The lenient reader of another process's arguments, used to name the frontmost or a
// listed browser process, and the user-data folder named on a command line.
namespace ProcessInspector {

// The argument list of a running process; an empty list for a process without
// arguments; nothing when it has ended or cannot be read.
std::optional<std::vector<std::string>> arguments(std::int32_t pid);

// Reads a process-arguments record (layout as for ProcessArguments) leniently: 4 bytes
// are enough, argc is not bounded, and the list is given only when exactly argc
// strings could be read.
std::optional<std::vector<std::string>> parse(std::string_view record);

// The folder of the first "--user-data-dir=…" or "--user-data-dir" "…" switch, expanded;
// "--user-data-dir=" alone gives the empty text.
std::optional<std::string> userDataDir(const std::vector<std::string>& arguments);

// A leading "~" replaced by the home folder, then empty and "." components removed,
// ".." resolved in absolute paths and a trailing "/" removed.
std::string expand(std::string_view path);

}  // namespace ProcessInspector
}  // namespace qg
