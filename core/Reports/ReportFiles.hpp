#pragma once

#include "Support/Time.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The files of a report that travels by e-mail: the written report in a private
// temporary folder, and the copies the user attaches from the download folder.
namespace ReportFiles {

// The largest crash report that is read; a larger one (or one that is no regular file)
// is left out.
inline constexpr size_t maxReportBytes = size_t(16) << 20;

// The time as "yyyy-MM-dd HH.mm" in the process's time zone.
std::string stamp(Timestamp time);

// Writes the text as `name` into a new folder of its own under the system's temporary
// folder, readable by this user only. Throws FileError.
std::filesystem::path writeTemporary(const std::string& text, const std::string& name);

// Copies each file into the folder without replacing anything there: a name that is
// taken becomes "stem 2.ext", "stem 3.ext" and so on. Files that cannot be copied are
// left out; the copies made, in order.
std::vector<std::filesystem::path> copyInto(const std::vector<std::filesystem::path>& files,
                                            const std::filesystem::path& folder);

// The user's download folder: what `xdg-user-dir DOWNLOAD` printed, when that is an
// absolute folder other than the home folder; else "Downloads" in the home folder.
std::filesystem::path downloadsFolder(const std::optional<std::string>& xdgUserDir, const std::filesystem::path& home);

}  // namespace ReportFiles
}  // namespace qg
