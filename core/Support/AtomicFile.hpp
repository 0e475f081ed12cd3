#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qg {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace AtomicFile {
// Creates `folder` and any missing parents with mode 0700 (existing folders are left as they are).
void createFolder(const std::filesystem::path& folder);
// Replaces `file` whole: creates its folder (0700), writes a temporary file (0600)
// in the same folder, flushes it to disk and renames it over `file`. Throws FileError.
void write(const std::filesystem::path& file, std::string_view contents);
// The whole file; nothing when it does not exist. Throws FileError when it exists
// but cannot be read, or is larger than `maxBytes`.
std::optional<std::string> read(const std::filesystem::path& file, size_t maxBytes = 64u << 20);
// Removes the temporary files that writes of `file` left behind when they were
// interrupted: plain files named like the ones `write` makes, in the file's folder.
// Returns how many were removed.
int removeLeftovers(const std::filesystem::path& file);
// Moves `file` aside as "NAME.corrupt" (replacing an older one). True when moved.
bool moveAside(const std::filesystem::path& file);
}  // namespace AtomicFile

}  // namespace qg
