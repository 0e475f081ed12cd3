#pragma once

#include "Catalog/BrowserProfile.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The session files a Chromium-family browser keeps in each profile folder
// ("Sessions/Session_*", else "Current Session"). Nothing here fails: a missing,
// unreadable, damaged or foreign file gives an empty or absent answer.
namespace qg::ChromiumSession {

// The most of a session file that is read.
inline constexpr std::size_t readCap = 32 * 1024 * 1024;

// The profile's newest "Sessions/Session_*" file, else its "Current Session" file.
std::optional<std::filesystem::path> currentSessionFile(const std::filesystem::path& profileDir);

// The page addresses in the profile's current session file (without fragments).
std::set<std::string> urls(const std::filesystem::path& profileDir);

// The web addresses found in a session file's bytes, each stored as a 32-bit
// little-endian length followed by the text: a scan, not a parse of the records.
std::set<std::string> urlsIn(std::string_view bytes);

// The beginning of a file, at most `readCap` bytes; nothing when it cannot be read or
// is no regular file.
std::optional<std::string> readCapped(const std::filesystem::path& file);

}  // namespace qg::ChromiumSession

// Which windows a profile's session files record as open.
namespace qg::ChromiumSessionFile {

struct Owners {
    std::map<std::int64_t, std::string> byWindow;  // window id → profile id
    std::vector<std::string> unreadable;           // profiles whose session files may not be read
    std::vector<std::string> noFile;               // profiles without any session file
    bool operator==(const Owners&) const = default;
};

// The ids of the windows a session file leaves open: tabs placed in a window and not
// closed since, in windows never closed in the file. Records after damage are not read.
std::set<std::int64_t> openWindowIDs(std::string_view bytes);

// All session files of every profile, in the given order; a window recorded by several
// profiles belongs to the first.
Owners owners(const std::vector<BrowserProfile>& profiles);

// What the user should know about unreadable or missing session files (at most two notes).
std::vector<std::string> notes(const Owners& owners, const std::vector<BrowserProfile>& profiles);

}  // namespace qg::ChromiumSessionFile
