#include "Support/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace qg::AtomicFile {

namespace fs = std::filesystem;

namespace {

constexpr int maxLinks = 40;  // as the kernel's own limit on a path
constexpr int maxAsideCopies = 1000;

std::string errnoText(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

FileStamp stampOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size,
            int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec)};
}

// Renames `from` to `to` unless `to` exists. False when it does.
bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throw FileError(errnoText("Could not set aside", from));
    // A file system without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) != 0) throw FileError(errnoText("Could not set aside", from));
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != EOPNOTSUPP) throw FileError(errnoText("Could not set aside", from));
    // Nor hard links: look first.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) throw FileError(errnoText("Could not set aside", from));
    return true;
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
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw FileError(errnoText("Could not create folder", folder), errno);
}

void makePrivate(const fs::path& path) {
    // Opened without waiting (a named pipe in the file's place never blocks), then changed
    // through the descriptor: what is changed is what was checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) &&
        (info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0700);
    ::close(fd);
}

fs::path resolved(const fs::path& file) {
    fs::path path = file;
    for (int i = 0; i < maxLinks; ++i) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            if (i == 0) return path;
            // The target as the system finds it, without the link's "..": the name the user is told.
            std::error_code ec;
            auto plain = fs::weakly_canonical(path, ec);
            return ec ? path : plain;
        }
        std::error_code ec;
        fs::path target = fs::read_symlink(path, ec);
        if (ec) throw FileError("Could not follow the link " + path.string() + ": " + ec.message());
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    throw FileError("Could not follow the link " + file.string() + ": too many levels of symbolic links");
}

// Where a write or a set-aside of `file` acts: the file a symbolic link leads to when
// that is a regular file (or not there yet), else the name `file` itself. A link to a
// device or a pipe is replaced, never what it leads to, and so is a link that leads
// round in a loop or cannot be followed.
fs::path actedOn(const fs::path& file) {
    fs::path target;
    try {
        target = resolved(file);
    } catch (const FileError&) {
        return file;
    }
    if (target == file) return target;
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return errno == ENOENT ? target : file;
    return S_ISREG(info.st_mode) ? target : file;
}

namespace {
FileStamp writeFinished(const fs::path& file, const std::function<void(const Put&)>& produce,
                        const std::function<void(const Put&)>& finish, Links links = Links::follow);
}

FileStamp write(const fs::path& file, std::string_view contents) {
    return writeFinished(file, [&](const Put& put) { put(contents); }, {});
}

FileStamp write(const fs::path& file, const std::function<void(const Put&)>& produce) {
    return writeFinished(file, produce, {});
}

FileStamp write(const fs::path& file, std::string_view contents, const std::function<void(const Put&)>& finish,
                Links links) {
    return writeFinished(
        file, [&](const Put& put) { put(contents); }, finish, links);
}

namespace {
FileStamp writeFinished(const fs::path& file, const std::function<void(const Put&)>& produce,
                        const std::function<void(const Put&)>& finish, Links links) {
    const fs::path target = links == Links::follow ? actedOn(file) : file;
    fs::path folder = target.parent_path();
    createFolder(folder);
    std::string pattern = (folder / (temporaryPrefix(target) + std::string(temporarySuffixLength, 'X'))).string();
    int fd = ::mkstemp(pattern.data());  // mkstemp creates the file 0600
    if (fd < 0) throw FileError(errnoText("Could not write", file), errno);
    // Takes the temporary file away; the write stops.
    auto discard = [&] {
        if (fd >= 0) ::close(fd);
        fd = -1;
        ::unlink(pattern.c_str());
    };
    auto fail = [&](const char* what) {
        const int code = errno;
        auto message = errnoText(what, file);
        discard();
        throw FileError(message, code);
    };
    // Small pieces are gathered, so a file of many is written in few calls.
    std::string pending;
    constexpr size_t gathered = 64u << 10;
    auto put = [&](std::string_view piece) {
        if (pending.size() + piece.size() > gathered && !pending.empty()) {
            if (!writeAll(fd, pending)) fail("Could not write");
            pending.clear();
        }
        if (piece.size() >= gathered) {
            if (!writeAll(fd, piece)) fail("Could not write");
        } else {
            pending.append(piece);
        }
    };
    struct stat info {};
    try {
        produce(put);
        if (!writeAll(fd, pending)) fail("Could not write");
        // The data and the size reach the disk; the times need not.
        if (::fdatasync(fd) != 0) fail("Could not write");
        if (finish)
            finish([&](std::string_view piece) {
                if (!writeAll(fd, piece)) fail("Could not write");
            });
    } catch (...) {
        discard();
        throw;
    }
    if (::fstat(fd, &info) != 0) fail("Could not write");
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail("Could not write");
    // The rename keeps the inode, size and modification time stamped here.
    if (::rename(pattern.c_str(), target.c_str()) != 0) fail("Could not replace");
    return stampOf(info);
}
}  // namespace

std::optional<Contents> readStamped(const fs::path& file, size_t maxBytes, Links links) {
    auto opened = RegularFile::open(file, links);
    if (!opened) return std::nullopt;
    Contents out{{}, stampOf(opened->info())};
    out.text = opened->readAll(maxBytes);
    return out;
}

bool readChunks(const fs::path& file, size_t maxBytes, const std::function<void(std::string_view)>& take, Links links) {
    auto opened = RegularFile::open(file, links);
    if (!opened) return false;
    auto tooLarge = [&] {
        return FileError("Could not read " + file.string() + ": it is larger than " + RegularFile::sizeText(maxBytes));
    };
    if (opened->info().st_size < 0 || uintmax_t(opened->info().st_size) > maxBytes) throw tooLarge();
    char buf[65536];
    size_t total = 0;
    while (true) {
        ssize_t n = ::read(opened->fd(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(errnoText("Could not read", file), errno);
        }
        if (n == 0) break;
        total += size_t(n);
        if (total > maxBytes) throw tooLarge();  // it grew while being read
        take(std::string_view(buf, size_t(n)));
    }
    return true;
}

bool writeAll(int fd, std::string_view contents) {
    const char* data = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

namespace {
int removeLeftoversBeside(const fs::path& file) {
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
}  // namespace

int removeLeftovers(const fs::path& file) {
    int removed = removeLeftoversBeside(file);
    const fs::path target = actedOn(file);
    if (target != file) removed += removeLeftoversBeside(target);
    return removed;
}

std::optional<std::string> read(const fs::path& file, size_t maxBytes, Links links) {
    auto contents = readStamped(file, maxBytes, links);
    if (!contents) return std::nullopt;
    return std::move(contents->text);
}

std::optional<FileStamp> stamp(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return stampOf(info);
}

std::optional<fs::path> setAside(const fs::path& file, Links links) {
    const fs::path target = links == Links::follow ? actedOn(file) : file;
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw FileError(errnoText("Could not set aside", target));
    }
    for (int i = 0; i < maxAsideCopies; ++i) {
        fs::path aside = target;
        aside += ".corrupt";
        if (i > 0) aside += "." + std::to_string(i);
        if (renameWithoutReplacing(target, aside)) return aside;
    }
    throw FileError("Could not set aside " + target.string() + ": " + target.filename().string() +
                    ".corrupt to .corrupt." + std::to_string(maxAsideCopies - 1) + " are all taken");
}

std::optional<fs::path> moveAside(const fs::path& file) {
    try {
        return setAside(file);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

}  // namespace qg::AtomicFile
