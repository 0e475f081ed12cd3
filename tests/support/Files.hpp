#pragma once

// Temporary folders and whole-file reads and writes for tests.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Runs `body` in a child process whose files cannot grow past `limit` bytes: a write that
// would take a file past it fails (EFBIG), for whoever runs the test, as on a full disk.
// A file made larger beforehand stands for one whose disk is full; a smaller one takes what
// fits. The child's exit status is what `body` returns (255 when it threw or did not end).
inline int withFilesLimitedTo(size_t limit, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        int status = 255;
        try {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit files{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &files) == 0) status = body();
        } catch (...) {}
        ::_exit(status);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 255;
    return WEXITSTATUS(status);
}

inline std::filesystem::path TempDir::write(const std::string& relative, std::string_view contents) const {
    auto file = path / relative;
    writeFile(file, contents);
    return file;
}

}  // namespace qgtest
