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

AppendFile::AppendFile(fs::path file, SetAside told) : file_(std::move(file)), told_(std::move(told)) {}

AppendFile::~AppendFile() { closeLocked(); }

std::optional<std::string> AppendFile::setAsideWhatIsNoFile() {
    std::lock_guard lock(mutex_);
    return setAsideLocked(false);
}

std::optional<std::string> AppendFile::setAsideLocked(bool tell) {
    struct stat info {};
    if (::lstat(file_.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
    closeLocked();
    const std::string was = file_.string() + " was " + RegularFile::kindOf(info.st_mode) + ", not a regular file";
    std::optional<fs::path> aside;
    try {
        aside = AtomicFile::setAside(file_, AtomicFile::Links::refuse);
    } catch (const FileError& error) {
        if (!tell) throw FileError(was + " and could not be set aside: " + error.what(), error.code());
        return was;  // the write that follows fails, and says why
    }
    if (!aside) return std::nullopt;  // gone meanwhile
    const std::string said = was + ": set aside as " + aside->filename().string() + ", and a new one made";
    if (tell && told_) told_(said);
    return said;
}

bool AppendFile::openLocked() {
    // What is no regular file is never opened (a device, a link): it holds nothing of ours.
    if (setAsideLocked(true)) return false;
    // Never waits on a named pipe, never follows a link (one put there since the look above).
    const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        // Put there meanwhile: a link, a pipe nobody reads, a socket or a folder.
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR) {
            setAsideLocked(true);
            return false;
        }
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
        setAsideLocked(true);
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
    AtomicFile::write(file_, contents, {}, AtomicFile::Links::refuse);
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
        if (!whole)
            throw FileError("Could not write " + file_.string() + ": it is no longer there, or not a regular file");
        // What a spoiled file's name leads to now is looked at too.
        if (spoiled_) setAsideLocked(true);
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
    std::unique_lock lock(mutex_);
    setAsideLocked(true);
    lock.unlock();
    AtomicFile::write(
        file_, contents,
        [&](const AtomicFile::Put& put) {
            // From here until the new file has the name, appends wait: none goes to the file replaced.
            lock.lock();
            if (finish) put(finish());
        },
        AtomicFile::Links::refuse);
    closeLocked();
    spoiled_ = false;
    lock.unlock();
    if (durably) syncFolder();
}

void AppendFile::empty() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0 && !stillThereLocked()) closeLocked();
    if (fd_ < 0 && !openLocked()) {
        // Nothing there (or something else, set aside): empty. Something else left there is not.
        struct stat info {};
        if (::lstat(file_.c_str(), &info) == 0)
            throw FileError("Could not empty " + file_.string() + ": it is " + RegularFile::kindOf(info.st_mode) +
                            ", not a regular file, and could not be set aside");
        return;
    }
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
