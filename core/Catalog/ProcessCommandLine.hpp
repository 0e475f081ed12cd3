#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Reads the command line of a running browser to tell which catalog browser it is: a
// browser started with a "--user-data-dir" of its own is a different entry.
namespace ProcessInspector {

// The arguments of a running process (empty for one without any, such as a kernel
// thread); nothing once it has ended or when it cannot be read.
std::optional<std::vector<std::string>> arguments(std::int32_t pid);

// Decodes a process-arguments record (see ProcessArguments). Looser than
// ProcessArguments::parse: any record of 4 bytes or more and any count are taken, but
// a list comes back only when every counted argument is present.
std::optional<std::vector<std::string>> parse(std::string_view record);

// The folder of whichever comes first, "--user-data-dir=DIR" or "--user-data-dir" "DIR",
// expanded; "--user-data-dir=" with nothing after it gives "".
std::optional<std::string> userDataDir(const std::vector<std::string>& arguments);

// "~" and "~/..." made absolute with the home folder, then the path normalised: no empty
// or "." segments, ".." applied in absolute paths, no trailing slash.
std::string expand(std::string_view path);

}  // namespace ProcessInspector
}  // namespace qg
