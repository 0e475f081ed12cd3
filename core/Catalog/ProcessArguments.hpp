#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Another process's argument list (argv). The kernel's process-arguments record is:
// a 32-bit argc in machine byte order, the executable path and its zero byte, more
// zero bytes of alignment fill, then argc zero-terminated strings (the first is the
// program name), then the environment (not read). Strings are UTF-8 with invalid
// sequences replaced by U+FFFD.
namespace ProcessArguments {

// The argument list of a running process; nothing when it has ended, cannot be read
// or gives no arguments. On Linux it is read from /proc/PID/cmdline.
std::optional<std::vector<std::string>> arguments(std::int32_t pid);

// Reads a process-arguments record strictly: at least 5 bytes, argc from 0 to 9999,
// and all argc strings present.
std::optional<std::vector<std::string>> parse(std::string_view record);

// The raw /proc/PID/cmdline text of a process (capped at the system's argument size);
// nothing when it cannot be read.
std::optional<std::string> commandLine(std::int32_t pid);

// Splits a Linux /proc/PID/cmdline text (zero-terminated arguments) into its arguments;
// nothing for empty text. A process that rewrote its title as one string (Chromium joins
// its arguments with blanks, zero bytes after them at most) is split where a switch
// begins (" --"); the arguments that are no switches come after all switches there, so
// the last switch's value ends before the words that are addresses (with a scheme, or
// bare host names such as "example.org") or absolute paths, and a numeric value at its
// first blank. A path value (beginning with "/") keeps such words where the path with
// them names a file or folder that exists. A switch value holding " --", or ending in
// such words that name nothing, cannot be told apart from what follows it.
std::optional<std::vector<std::string>> splitCommandLine(std::string_view cmdline);

}  // namespace ProcessArguments
}  // namespace qg
