#pragma once

#include "Settings/QuillgatePaths.hpp"
#include "Support/Time.hpp"

#include <cstddef>
#include <filesystem>
#include <vector>

namespace qg {

// The crash reports QuillGate's own processes wrote (see CrashHandler), found by
// name and age. Only lists: nothing is read or changed.
namespace CrashReports {

// The most reports offered at one start: the last ones of the sorted list.
inline constexpr size_t offerLimit = 3;

// "crashes" in the data folder.
std::filesystem::path directory(const QuillgatePaths& paths);

// The folder's direct entries named "Quillgate-…", "Quillgate_…" or "QuillgateShare…"
// with the extension "crash" or "ips" (case-sensitive) and modified later than
// `since`, sorted by file name. A folder that cannot be listed gives none.
std::vector<std::filesystem::path> find(const std::filesystem::path& folder, Timestamp since);

// The last `offerLimit` of a found list.
std::vector<std::filesystem::path> newest(std::vector<std::filesystem::path> found);

}  // namespace CrashReports
}  // namespace qg
