#pragma once

// Temporary folders and whole-file reads and writes for tests.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qgtest {

// A fresh folder under the system's temporary folder ($TMPDIR), removed with
// everything in it at the end of the test, also where a test took away its
// permissions.
struct TempDir {
    std::filesystem::path path;

    explicit TempDir(std::string_view prefix = "qg") {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder like " + pattern);
        path = pattern;
    }
    ~TempDir() {
        unlock(path);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(const std::string& relative) const { return path / relative; }

    // Writes `contents` to `relative`, creating its folders; returns the file.
    std::filesystem::path write(const std::string& relative, std::string_view contents) const;

  private:
    static void unlock(const std::filesystem::path& folder) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->symlink_status(ec).type() == fs::file_type::directory) unlock(it->path());
    }
};

// Writes `text` to `file` byte for byte, creating its folders.
inline void writeFile(const std::filesystem::path& file, std::string_view text, bool executable = false) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    if (executable) ::chmod(file.c_str(), 0755);
}

// The whole file, byte for byte; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::filesystem::path TempDir::write(const std::string& relative, std::string_view contents) const {
    auto file = path / relative;
    writeFile(file, contents);
    return file;
}

}  // namespace qgtest
