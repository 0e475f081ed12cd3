#include "HandOff/SingleInstance.hpp"

#include "Support/RegularFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

namespace qg {

namespace fs = std::filesystem;
using InstanceSocket::addressOf;

namespace {

// The data folder, opened for its lock; -1 where it cannot be.
int openFolder(const InstanceChannel& channel) {
    return ::open(channel.dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

// With the data folder's lock held, so that no other process is at it: whatever is at
// the lock file's place that is not a regular file goes (a folder is moved aside, as
// "instance.lock.corrupt", ".corrupt.1" and so on), and a regular file can be made there.
// A symbolic link goes too, wherever it leads: another folder's lock would join the two
// folders. `said` tells what was done, or why it could not be.
void replaceIfNotRegular(const fs::path& lock, std::string* said) {
    struct stat info {};
    if (::lstat(lock.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return;
    const std::string was = lock.string() + " was " + RegularFile::kindOf(info.st_mode) + ", not a regular file";
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(lock.c_str()) == 0)
            *said = was + ": replaced by one";
        else
            *said = was + " and cannot be replaced: " + std::strerror(errno);
        return;
    }
    for (int n = 0; n < 100; ++n) {
        fs::path aside = lock;
        aside += n == 0 ? std::string(".corrupt") : ".corrupt." + std::to_string(n);
        struct stat taken {};
        if (::lstat(aside.c_str(), &taken) == 0) continue;
        if (::rename(lock.c_str(), aside.c_str()) == 0) {
            *said = was + ": moved aside as " + aside.string() + " and replaced by one";
            return;
        }
        break;
    }
    *said = was + " and cannot be moved aside: " + std::strerror(errno);
}

std::string ownerText(const InstanceChannel& channel) {
    return std::to_string(getpid()) + "\n" + channel.socket.string() + "\n";
}

// The channel's lock file: the one in the data folder, opened for reading where it is
// there but cannot be written (a lock is taken through it all the same, but the holder
// cannot name itself in it); where it cannot be made (a read-only folder), the one beside
// the socket. A lock file that is there is never passed over for the other: an instance
// holding it while the folder turned read-only would not be seen. -1 when none opens.
int openLockFile(const InstanceChannel& channel, int flags) {
    int fd = RegularFile::openDescriptor(channel.lock, flags);
    if (fd < 0 && (flags & O_RDWR)) fd = RegularFile::openDescriptor(channel.lock, O_RDONLY);
    if (fd < 0) fd = RegularFile::openDescriptor(channel.folderLock, flags);
    return fd;
}

}  // namespace

std::optional<fs::path> SingleInstance::namedSocket(const InstanceChannel& channel) {
    // The lock file: the holder's id, then its socket, one a line.
    const int fd = RegularFile::openDescriptor(channel.lock, O_RDONLY);
    if (fd < 0) return std::nullopt;
    char buffer[512];
    const ssize_t n = ::pread(fd, buffer, sizeof(buffer), 0);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    const std::string_view text(buffer, static_cast<size_t>(n));
    const auto first = text.find('\n');
    const auto second = first == std::string_view::npos ? first : text.find('\n', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const fs::path named(std::string(text.substr(first + 1, second - first - 1)));
    if (!named.is_absolute() || named.extension() != ".sock" || named.string().size() >= sizeof(sockaddr_un{}.sun_path))
        return std::nullopt;
    return named;
}

void SingleInstance::Lock::release() {
    for (int* fd : {&file, &folder}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

SingleInstance::Lock SingleInstance::tryLock(const InstanceChannel& channel) {
    Lock lock;
    lock.folder = openFolder(channel);
    if (lock.folder >= 0) {
        // A launch that only looks (isRunning) holds it shared for a moment: a few tries wait
        // it out. An exclusive holder (the instance, or a launch becoming it) turns a shared
        // lock away too, and is not waited for: every link handed to a running instance
        // would wait out the tries.
        const bool heldExclusively = ::flock(lock.folder, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        bool taken = false;
        for (int attempt = 0; attempt < 5 && !taken && !heldExclusively; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            taken = ::flock(lock.folder, LOCK_EX | LOCK_NB) == 0;
            if (!taken && errno != EWOULDBLOCK && errno != EINTR) break;
        }
        if (heldExclusively || (!taken && errno == EWOULDBLOCK)) {
            lock.release();
            return lock;
        }
        if (!taken) {
            ::close(lock.folder);  // a file system without locks: the lock file alone, as before
            lock.folder = -1;
        }
    }
    if (lock.folder >= 0) {
        std::string said;
        replaceIfNotRegular(channel.lock, &said);
        if (!said.empty()) std::fprintf(stderr, "quillgate: %s\n", said.c_str());
    }
    lock.file = openLockFile(channel, O_RDWR | O_CREAT);
    if (lock.file < 0 || ::flock(lock.file, LOCK_EX | LOCK_NB) != 0) lock.release();
    return lock;
}

void SingleInstance::recordOwner(int lock, const InstanceChannel& channel) {
    const std::string owner = ownerText(channel);
    // Written over in place, then cut: a reader never finds the file empty.
    if (::pwrite(lock, owner.data(), owner.size(), 0) == ssize_t(owner.size()))
        if (::ftruncate(lock, off_t(owner.size())) != 0) return;
}

bool SingleInstance::keep(Lock& lock, const InstanceChannel& channel, std::string* said) {
    // Without the folder's lock another process could be making the file meanwhile.
    if (lock.folder < 0 || lock.file < 0) return false;
    if (RegularFile::isAt(lock.file, channel.lock)) {
        const std::string owner = ownerText(channel);
        char buffer[512];
        const ssize_t n = ::pread(lock.file, buffer, sizeof(buffer), 0);
        if (n == ssize_t(owner.size()) && std::string_view(buffer, size_t(n)) == owner) return false;
        recordOwner(lock.file, channel);
        if ((::fcntl(lock.file, F_GETFL) & O_ACCMODE) != O_RDONLY) return false;
        // Opened for reading while it could not be written: once it can, opened anew.
        const int fd = RegularFile::openDescriptor(channel.lock, O_RDWR);
        if (fd < 0) return false;
        ::close(lock.file);  // the folder's lock keeps launches away meanwhile
        lock.file = fd;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return true;
        recordOwner(fd, channel);
        if (said) *said = channel.lock.string() + " can be written again: the instance names itself in it";
        return true;
    }
    std::string replaced;
    replaceIfNotRegular(channel.lock, &replaced);
    const int fd = RegularFile::openDescriptor(channel.lock, O_RDWR | O_CREAT);
    if (fd < 0) return false;  // not yet: a read-only folder
    // Held by an instance of an earlier version, which knows nothing of the folder's lock:
    // launches find it there.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const bool wasBesideSocket = RegularFile::isAt(lock.file, channel.folderLock);
    ::close(lock.file);
    lock.file = fd;
    recordOwner(fd, channel);
    if (said)
        *said = (replaced.empty() ? "" : replaced + "; ") + channel.lock.string() +
                (wasBesideSocket ? " could be made again: the instance holds it from now on"
                                 : " had gone or been replaced: taken again");
    return true;
}

int SingleInstance::openListener(const InstanceChannel& channel, std::string* error) {
    int listener = -1;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (listener >= 0) ::close(listener);
        return -1;
    };
    // Only the lock holder gets here, so a socket file left behind is stale.
    ::unlink(channel.socket.c_str());
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return fail(std::strerror(errno));
    const sockaddr_un address = addressOf(channel.socket);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return fail(channel.socket.string() + ": " + std::strerror(errno));
    ::chmod(channel.socket.c_str(), 0600);
    if (::listen(listener, SOMAXCONN) != 0) return fail(std::strerror(errno));
    return listener;
}

bool SingleInstance::isRunning(const InstanceChannel& channel) {
    const int folder = openFolder(channel);
    if (folder >= 0) {
        const bool held = ::flock(folder, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(folder);
        if (held) return true;
    }
    const int fd = openLockFile(channel, O_RDONLY);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace qg
