#include "Support/AtomicFile.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qg::AtomicFile {

namespace fs = std::filesystem;

namespace {
std::string errnoText(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// The name of a temporary file of `file`: "." NAME "." and six letters or digits (mkstemp's).
std::string temporaryPrefix(const fs::path& file) { return "." + file.filename().string() + "."; }
constexpr size_t temporarySuffixLength = 6;

bool isTemporaryOf(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + temporarySuffixLength || !name.starts_with(prefix)) return false;
    return std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}
}  // namespace

void createFolder(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    createFolder(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw FileError(errnoText("Could not create folder", folder));
}

void write(const fs::path& file, std::string_view contents) {
    fs::path folder = file.parent_path();
    createFolder(folder);
    std::string pattern = (folder / (temporaryPrefix(file) + std::string(temporarySuffixLength, 'X'))).string();
    int fd = ::mkstemp(pattern.data());  // mkstemp creates the file 0600
    if (fd < 0) throw FileError(errnoText("Could not write", file));
    const char* data = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto message = errnoText("Could not write", file);
            ::close(fd);
            ::unlink(pattern.c_str());
            throw FileError(message);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        auto message = errnoText("Could not write", file);
        ::unlink(pattern.c_str());
        throw FileError(message);
    }
    if (::rename(pattern.c_str(), file.c_str()) != 0) {
        auto message = errnoText("Could not replace", file);
        ::unlink(pattern.c_str());
        throw FileError(message);
    }
}

std::optional<std::string> read(const fs::path& file, size_t maxBytes) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FileError(errnoText("Could not read", file));
    }
    std::string out;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto message = errnoText("Could not read", file);
            ::close(fd);
            throw FileError(message);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > maxBytes) {
            ::close(fd);
            throw FileError("Could not read " + file.string() + ": the file is too large");
        }
    }
    ::close(fd);
    return out;
}

int removeLeftovers(const fs::path& file) {
    const auto prefix = temporaryPrefix(file);
    std::error_code ec;
    fs::directory_iterator items(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec);
    if (ec) return 0;
    int removed = 0;
    for (const auto& item : items) {
        if (!isTemporaryOf(item.path().filename().string(), prefix)) continue;
        if (!item.is_regular_file(ec) || item.is_symlink(ec)) continue;
        if (fs::remove(item.path(), ec)) ++removed;
    }
    return removed;
}

bool moveAside(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return false;
    fs::path aside = file;
    aside += ".corrupt";
    fs::rename(file, aside, ec);
    return !ec;
}

}  // namespace qg::AtomicFile
