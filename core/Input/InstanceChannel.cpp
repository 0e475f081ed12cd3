#include "Input/InstanceChannel.hpp"

#include "Input/LaunchInbox.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/RegularFile.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace qg {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace InstanceSocket {

bool peerIsMe(int fd, pid_t* pid) {
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
    if (pid) *pid = cred.pid;
    return cred.uid == getuid();
}

sockaddr_un addressOf(const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

int millisecondsUntil(SteadyClock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

}  // namespace InstanceSocket

using InstanceSocket::addressOf;
using InstanceSocket::millisecondsUntil;
using InstanceSocket::peerIsMe;

namespace {

uint64_t fnv1a(std::string_view text) {
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Waits until `fd` is ready for `events` or the deadline has passed; false then.
bool waitFor(int fd, short events, SteadyClock::time_point deadline) {
    while (true) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, millisecondsUntil(deadline));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Whether the child `process` has ended; it is left to be waited for, so that its caller
// can read how it ended.
bool hasEnded(pid_t process) {
    if (process <= 0) return false;
    siginfo_t info{};
    return ::waitid(P_PID, id_t(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == process;
}

// Whether `process` has ended or ends within a second: its files close before it can
// be waited for.
bool hasEndedOrEnds(pid_t process) {
    if (process <= 0) return false;
    for (int i = 0; i < 100; ++i) {
        if (hasEnded(process)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// ---- The channel

InstanceChannel InstanceChannel::forDataFolder(const fs::path& dataFolder) {
    fs::path normal = dataFolder.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();  // "a/b/" is "a/b"
    // Named through a link or by its real path, a folder is the same folder.
    std::error_code ec;
    fs::path real = fs::weakly_canonical(normal, ec);
    if (ec || real.empty()) real = normal;
    if (!real.has_filename() && real != real.root_path()) real = real.parent_path();
    // A folder in the shared temporary folder could be claimed first by another user:
    // without a runtime folder the channel lives in the data folder, which is ours.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path folder = runtime && runtime[0] == '/' ? fs::path(runtime) / "quillgate" : real / "run";
    char name[32];
    std::snprintf(name, sizeof(name), "instance-%016llx", static_cast<unsigned long long>(fnv1a(real.string())));
    return {real, folder, folder / (std::string(name) + ".sock"), real / "instance.lock",
            folder / (std::string(name) + ".lock")};
}

bool InstanceChannel::prepare(std::string* error) const {
    auto fail = [&](const std::string& why) {
        if (error) *error = folder.string() + ": " + why;
        return false;
    };
    try {
        AtomicFile::createFolder(dataFolder);
        AtomicFile::createFolder(folder.parent_path());
    } catch (const FileError& problem) {
        if (error) *error = problem.what();
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return fail(std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return fail("not a folder");
    if (info.st_uid != getuid()) return fail("belongs to another user");
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return fail(std::strerror(errno));
    // A socket path must fit into sockaddr_un.
    if (socket.string().size() >= sizeof(sockaddr_un{}.sun_path)) return fail("path too long for a socket");
    return true;
}

// ---- The launching side

namespace {

// `file` opened with `flags` when it is a regular file (-1 otherwise), without waiting.
int openRegular(const fs::path& file, int flags) {
    const int fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The data folder, opened for its lock; -1 where it cannot be.
int openFolder(const InstanceChannel& channel) {
    return ::open(channel.dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

bool isFile(int fd, const fs::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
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
    int fd = openRegular(channel.lock, flags);
    if (fd < 0 && (flags & O_RDWR)) fd = openRegular(channel.lock, O_RDONLY);
    if (fd < 0) fd = openRegular(channel.folderLock, flags);
    return fd;
}

}  // namespace

namespace {

// Why a launch may not find where the running instance listens: its lock file cannot be
// written, so it does not name the socket, and a launch looks where it would listen itself,
// which is elsewhere in another session. Empty when the file can be written.
std::string unnamedSocket(const InstanceChannel& channel) {
    if (channel.listeningSocket() != channel.socket || ::access(channel.lock.c_str(), W_OK) == 0 || errno == ENOENT)
        return {};
    return "; " + channel.lock.string() + " cannot be written (" + std::strerror(errno) +
           "), so it does not say where the running instance listens, and a launch from a session other than the "
           "instance's (such as one without XDG_RUNTIME_DIR) cannot find it until the file can be written again "
           "(chattr -i, chmod u+w)";
}

}  // namespace

fs::path InstanceChannel::listeningSocket() const {
    // The lock file: the holder's id, then its socket, one a line.
    const int fd = openRegular(lock, O_RDONLY);
    if (fd < 0) return socket;
    char buffer[512];
    const ssize_t n = ::pread(fd, buffer, sizeof(buffer), 0);
    ::close(fd);
    if (n <= 0) return socket;
    const std::string_view text(buffer, static_cast<size_t>(n));
    const auto first = text.find('\n');
    const auto second = first == std::string_view::npos ? first : text.find('\n', first + 1);
    if (second == std::string_view::npos) return socket;
    const fs::path named(std::string(text.substr(first + 1, second - first - 1)));
    if (!named.is_absolute() || named.extension() != ".sock" || named.string().size() >= sizeof(sockaddr_un{}.sun_path))
        return socket;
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
        // A launch that only looks (isRunning) holds it shared for a moment: a few tries.
        bool taken = false;
        for (int attempt = 0; attempt < 5 && !taken; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            taken = ::flock(lock.folder, LOCK_EX | LOCK_NB) == 0;
            if (!taken && errno != EWOULDBLOCK && errno != EINTR) break;
        }
        if (!taken && errno == EWOULDBLOCK) {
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
    if (isFile(lock.file, channel.lock)) {
        const std::string owner = ownerText(channel);
        char buffer[512];
        const ssize_t n = ::pread(lock.file, buffer, sizeof(buffer), 0);
        if (n == ssize_t(owner.size()) && std::string_view(buffer, size_t(n)) == owner) return false;
        recordOwner(lock.file, channel);
        if ((::fcntl(lock.file, F_GETFL) & O_ACCMODE) != O_RDONLY) return false;
        // Opened for reading while it could not be written: once it can, opened anew.
        const int fd = openRegular(channel.lock, O_RDWR);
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
    const int fd = openRegular(channel.lock, O_RDWR | O_CREAT);
    if (fd < 0) return false;  // not yet: a read-only folder
    // Held by an instance of an earlier version, which knows nothing of the folder's lock:
    // launches find it there.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const bool wasBesideSocket = isFile(lock.file, channel.folderLock);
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

SingleInstance::HandOverResult SingleInstance::handOver(const InstanceChannel& channel, const ForwardedLaunch& launch,
                                                        const fs::path& inbox, std::chrono::milliseconds timeout,
                                                        std::string* error) {
    std::string why;
    ForwardedLaunch current = launch;
    // An instance from before a later version of the frame: the launch goes again without
    // what only the later versions carry: the mark that it is handed over again, the
    // startup id, then the id.
    const auto forwardInAnyFrame = [&](bool* unanswered) {
        if (forward(channel, current, timeout, &why, 0, unanswered)) return true;
        const auto olderFrameWanted = [&] { return why.find(": not a launch") != std::string::npos; };
        ForwardedLaunch older = current;
        if (older.again && olderFrameWanted()) {
            older.again = false;
            if (forward(channel, older, timeout, &why, 0, unanswered)) return true;
        }
        if (!older.startupID.empty() && olderFrameWanted()) {
            older.startupID.clear();
            if (forward(channel, older, timeout, &why, 0, unanswered)) return true;
        }
        if (!older.id.empty() && olderFrameWanted()) {
            older.id.clear();
            if (forward(channel, older, timeout, &why, 0, unanswered)) return true;
        }
        return false;
    };
    for (int handed = 0;; ++handed) {
        bool unanswered = false;
        if (forwardInAnyFrame(&unanswered)) return HandOverResult::taken;
        if (error) *error = why;
        if (!isRunning(channel)) return HandOverResult::stopped;
        // The instance that kept it opens it, or the one after it.
        if (LaunchInbox::fileHolds(inbox, launch.id)) return HandOverResult::taken;
        // The instance ended (or let the connection go) before it answered, and the lock is
        // held again, by the one after it: the launch goes there, marked as handed over
        // again, so that links an instance before may have opened are not opened twice.
        if (!unanswered || handed == maxHandOvers) return HandOverResult::failed;
        current.again = !current.id.empty();
    }
}

bool SingleInstance::forward(const InstanceChannel& channel, const ForwardedLaunch& launch,
                             std::chrono::milliseconds timeout, std::string* error, pid_t starting, bool* unanswered) {
    const auto deadline = SteadyClock::now() + timeout;
    if (unanswered) *unanswered = false;
    auto endedUnanswered = [&](const std::string& why) {
        if (unanswered) *unanswered = true;
        if (error) *error = why;
        return false;
    };
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::string why;
    const auto frame = HandOff::encode(launch, &why);
    if (!frame) return fail(why);

    int fd = -1;
    // The instance may still be setting up its socket, or have a full queue: try
    // again for a while. The socket does not block, so neither does a full queue.
    // An instance of another session listens where its lock file says.
    while (true) {
        const sockaddr_un address = addressOf(starting > 0 ? channel.socket : channel.listeningSocket());
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return fail(std::strerror(errno));
        int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        int problem = result == 0 ? 0 : errno;
        if (problem == EINPROGRESS) {
            socklen_t length = sizeof(problem);
            if (!waitFor(fd, POLLOUT, deadline))
                problem = ETIMEDOUT;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &length) != 0)
                problem = errno;
        }
        if (problem == 0) break;
        ::close(fd);
        fd = -1;
        if (hasEnded(starting)) return endedUnanswered("the new instance stopped while it was starting");
        if (starting <= 0 && !isRunning(channel)) return fail("the running instance has stopped");
        if ((problem != ENOENT && problem != ECONNREFUSED && problem != EAGAIN && problem != ETIMEDOUT) ||
            SteadyClock::now() >= deadline)
            return fail(std::string("cannot reach the running instance: ") + std::strerror(problem) +
                        (starting > 0 ? std::string() : unnamedSocket(channel)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (!peerIsMe(fd)) return fail("the running instance belongs to another user");

    const char* data = frame->data();
    size_t left = frame->size();
    while (left > 0) {
        ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            left -= static_cast<size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A frame that is not whole when the connection closes is never taken.
            if (!waitFor(fd, POLLOUT, deadline)) return fail("the running instance did not answer");
        } else if (errno != EINTR) {
            return fail(std::string("cannot hand over the links: ") + std::strerror(errno));
        }
    }

    // The answer: `accepted`, or `refused` and its reason up to the end of the connection.
    std::string answer;
    bool ended = false;
    auto readAnswer = [&] {
        char buffer[HandOff::maxReason + 1];
        while (!ended && answer.size() <= HandOff::maxReason) {
            ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0)
                answer.append(buffer, static_cast<size_t>(n));
            else if (n == 0)
                ended = true;
            else if (errno != EINTR)
                return;
        }
    };
    auto acknowledged = [&] { return !answer.empty() && answer[0] == HandOff::accepted; };
    while (!acknowledged() && !ended && answer.size() <= HandOff::maxReason) {
        if (!waitFor(fd, POLLIN, deadline)) {
            // Out of time. Once our receiving side is shut, the instance can no longer
            // acknowledge, and it takes only what it has acknowledged; an answer that
            // came before is still read.
            ::shutdown(fd, SHUT_RD);
            readAnswer();
            if (answer.empty()) return fail("the running instance did not answer in time; it has not taken the links");
            break;
        }
        readAnswer();
    }
    if (acknowledged()) return true;
    // A new instance inherits its listening socket and may end before it read the links.
    if (answer.empty() && hasEndedOrEnds(starting))
        return endedUnanswered("the new instance stopped while it was starting");
    if (answer.empty()) return endedUnanswered("the running instance closed the connection");
    if (answer[0] != HandOff::refused) return fail("the running instance gave an unknown answer");
    return fail("the running instance refused the links: " + answer.substr(1));
}

}  // namespace qg
