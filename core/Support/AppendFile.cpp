#include "Support/AppendFile.hpp"

#include "Support/AtomicFile.hpp"
#include "Support/RegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qg {

namespace fs = std::filesystem;

namespace {

FileError systemError(const std::string& what, const fs::path& file) {
    const int code = errno;
    return FileError(what + " " + file.string() + ": " + std::strerror(code), code);
}

}  // namespace

AppendFile::AppendFile(fs::path file) : file_(std::move(file)) {}

AppendFile::~AppendFile() { closeLocked(); }

bool AppendFile::openLocked() {
    // Never waits on a named pipe; a link is followed, as to the file a write replaces.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Nothing there, a loop of links, a pipe nobody reads or a socket: no file to append to.
        if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return false;
        throw systemError("Could not write", file_);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        FileError error = systemError("Could not write", file_);
        ::close(fd);
        throw error;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = info.st_size;
    // A last line cut short (a write that was stopped) is ended first: a line appended stands alone.
    char last = '\n';
    cutShort_ = size_ > 0 && ::pread(fd, &last, 1, size_ - 1) == 1 && last != '\n';
    return true;
}

void AppendFile::closeLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void AppendFile::syncFolder() const {
    const int fd = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void AppendFile::writeWholeLocked(const std::string& contents, bool durably) {
    closeLocked();
    AtomicFile::write(file_, contents);
    spoiled_ = false;
    // A new file is there once its folder says so.
    if (durably) syncFolder();
}

bool AppendFile::stillThereLocked() const {
    // Asked of the open file, without a walk of its path: another file renamed over it, or
    // its removal, leaves it without a name.
    struct stat info {};
    return ::fstat(fd_, &info) == 0 && info.st_nlink > 0;
}

void AppendFile::append(std::string_view lines, bool durably, const Whole& whole) {
    std::lock_guard lock(mutex_);
    // The file open is no longer the one at the name (removed or replaced by another
    // program): what is there now lacks the lines written before, and is written anew.
    if (fd_ >= 0 && !stillThereLocked()) {
        closeLocked();
        spoiled_ = true;
    }
    if (spoiled_ || (fd_ < 0 && !openLocked())) {
        if (!whole) {
            struct stat info {};
            if (::lstat(file_.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
                throw FileError("Could not write " + file_.string() + ": it is " + RegularFile::kindOf(info.st_mode) +
                                ", not a regular file");
            throw FileError("Could not write " + file_.string() + ": it is no longer there, or not a regular file");
        }
        writeWholeLocked(whole(), durably);
        return;
    }
    std::string ended;
    if (cutShort_) {
        ended = "\n";
        ended += lines;
        lines = ended;
    }
    if (!AtomicFile::writeAll(fd_, lines) || (durably && ::fdatasync(fd_) != 0)) {
        FileError error = systemError("Could not write", file_);
        // A line written in part would spoil the next: taken back, or the file is written anew.
        if (::ftruncate(fd_, size_) != 0) spoiled_ = true;
        throw error;
    }
    size_ += off_t(lines.size());
    cutShort_ = false;
}

void AppendFile::write(std::string_view contents, bool durably, const std::function<std::string()>& finish) {
    std::unique_lock lock(mutex_, std::defer_lock);
    AtomicFile::write(file_, contents, [&](const AtomicFile::Put& put) {
        // From here until the new file has the name, appends wait: none goes to the file replaced.
        lock.lock();
        if (finish) put(finish());
    });
    closeLocked();
    spoiled_ = false;
    lock.unlock();
    if (durably) syncFolder();
}

void AppendFile::empty() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0 && !stillThereLocked()) closeLocked();
    if (fd_ < 0 && !openLocked()) return;
    if (::ftruncate(fd_, 0) != 0) throw systemError("Could not empty", file_);
    size_ = 0;
    cutShort_ = false;
    spoiled_ = false;
}

void AppendFile::remove() {
    std::lock_guard lock(mutex_);
    closeLocked();
    spoiled_ = false;
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) throw systemError("Could not remove", file_);
}

void AppendFile::close() {
    std::lock_guard lock(mutex_);
    closeLocked();
}

}  // namespace qg
