#include "app/Platform/SingleInstance.hpp"

#include "Context/DesktopIndex.hpp"
#include "Context/ProcessTree.hpp"
#include "Support/AtomicFile.hpp"

#include <QMetaObject>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>

namespace qg {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

uint64_t fnv1a(std::string_view text) {
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool peerIsMe(int fd, pid_t* pid = nullptr) {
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

bool hasEnded(pid_t process) {
    if (process <= 0) return false;
    int status = 0;
    return ::waitpid(process, &status, WNOHANG) == process;
}

}  // namespace

// ---- The channel

InstanceChannel InstanceChannel::forDataFolder(const fs::path& dataFolder) {
    fs::path normal = dataFolder.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();  // "a/b/" is "a/b"
    // A folder in the shared temporary folder could be claimed first by another user:
    // without a runtime folder the channel lives in the data folder, which is ours.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path folder = runtime && runtime[0] == '/' ? fs::path(runtime) / "quillgate" : normal / "run";
    char name[32];
    std::snprintf(name, sizeof(name), "instance-%016llx", static_cast<unsigned long long>(fnv1a(normal.string())));
    return {folder, folder / (std::string(name) + ".sock"), folder / (std::string(name) + ".lock")};
}

bool InstanceChannel::prepare(std::string* error) const {
    auto fail = [&](const std::string& why) {
        if (error) *error = folder.string() + ": " + why;
        return false;
    };
    try {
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

int SingleInstance::tryLock(const InstanceChannel& channel) {
    int fd = ::open(channel.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SingleInstance::recordOwner(int lock) {
    const std::string pid = std::to_string(getpid()) + "\n";
    if (::ftruncate(lock, 0) == 0 && ::pwrite(lock, pid.data(), pid.size(), 0) < 0) return;
}

bool SingleInstance::forward(const InstanceChannel& channel, const ForwardedLaunch& launch,
                             std::chrono::milliseconds timeout, std::string* error, pid_t starting) {
    const auto deadline = SteadyClock::now() + timeout;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::string why;
    const auto frame = HandOff::encode(launch, &why);
    if (!frame) return fail(why);

    const sockaddr_un address = addressOf(channel.socket);
    int fd = -1;
    // The instance may still be setting up its socket, or have a full queue: try
    // again for a while. The socket does not block, so neither does a full queue.
    while (true) {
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
        if (hasEnded(starting)) return fail("the new instance stopped while it was starting");
        if ((problem != ENOENT && problem != ECONNREFUSED && problem != EAGAIN && problem != ETIMEDOUT) ||
            SteadyClock::now() >= deadline)
            return fail(std::string("cannot reach the running instance: ") + std::strerror(problem));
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
    if (answer.empty()) return fail("the running instance closed the connection");
    if (answer[0] != HandOff::refused) return fail("the running instance gave an unknown answer");
    return fail("the running instance refused the links: " + answer.substr(1));
}

// ---- The running instance's side

struct InstanceServer::Taken {
    ForwardedLaunch launch;
    Sender sender;
    uint64_t inboxID = 0;
};

namespace {

struct Connection {
    int fd = -1;
    pid_t pid = 0;
    SteadyClock::time_point lastHeard;
    HandOff::FrameReader reader;
};

void answer(int fd, std::string_view text) {
    while (::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {}
}

}  // namespace

InstanceServer::InstanceServer(InstanceChannel channel, std::shared_ptr<LaunchInbox> inbox, Limits limits)
    : channel_(std::move(channel)), inbox_(std::move(inbox)), limits_(limits) {}

InstanceServer::~InstanceServer() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        if (::write(wake_, &one, sizeof(one)) < 0) std::perror("quillgate: stopping the instance server");
        thread_.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(channel_.socket.c_str());
    }
    if (wake_ >= 0) ::close(wake_);
}

bool InstanceServer::listen(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        return false;
    };
    // Only the lock holder gets here, so a socket file left behind is stale.
    ::unlink(channel_.socket.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return fail(std::strerror(errno));
    const sockaddr_un address = addressOf(channel_.socket);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return fail(channel_.socket.string() + ": " + std::strerror(errno));
    ::chmod(channel_.socket.c_str(), 0600);
    if (::listen(listener_, SOMAXCONN) != 0) return fail(std::strerror(errno));
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return fail(std::strerror(errno));
    thread_ = std::thread([this] { serve(); });
    return true;
}

void InstanceServer::serve() {
    // Read while the forwarding process still waits for our answer, so its ancestors
    // are still there to be looked at.
    DesktopIndexCache entries;
    entries.current();
    std::list<Connection> connections;
    auto close = [&](std::list<Connection>::iterator it) {
        ::close(it->fd);
        return connections.erase(it);
    };

    while (true) {
        std::vector<pollfd> watched{{wake_, POLLIN, 0}};
        const bool accepting = connections.size() < limits_.connections;
        if (accepting) watched.push_back({listener_, POLLIN, 0});
        const size_t first = watched.size();
        auto nextIdle = SteadyClock::time_point::max();
        for (const auto& connection : connections) {
            watched.push_back({connection.fd, POLLIN, 0});
            nextIdle = std::min(nextIdle, connection.lastHeard + limits_.idle);
        }
        const int wait = connections.empty() ? -1 : millisecondsUntil(nextIdle);
        if (::poll(watched.data(), watched.size(), wait) < 0 && errno != EINTR) {
            std::perror("quillgate: instance server");
            return;
        }
        if (watched[0].revents) return;  // asked to stop
        const auto now = SteadyClock::now();

        // Read what came; frames that are whole are answered together below.
        std::vector<std::list<Connection>::iterator> whole;
        size_t index = first;
        for (auto it = connections.begin(); it != connections.end(); ++index) {
            if (!watched[index].revents) {
                ++it;
                continue;
            }
            bool closed = false;
            char buffer[65536];
            while (it->reader.state() == HandOff::FrameReader::State::reading) {
                ssize_t n = ::recv(it->fd, buffer, std::min(sizeof(buffer), it->reader.wanted()), MSG_DONTWAIT);
                if (n > 0) {
                    it->lastHeard = now;
                    it->reader.feed(std::string_view(buffer, static_cast<size_t>(n)));
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    closed = true;
                    break;
                } else if (errno != EINTR) {
                    break;
                }
            }
            if (it->reader.state() == HandOff::FrameReader::State::failed) {
                answer(it->fd, HandOff::refusal(it->reader.error()));
                it = close(it);
            } else if (it->reader.state() == HandOff::FrameReader::State::complete) {
                whole.push_back(it++);
            } else if (closed) {
                it = close(it);  // gone before its frame was whole: nothing taken
            } else {
                ++it;
            }
        }

        if (!whole.empty()) {
            std::vector<Taken> taken;
            for (auto it : whole) {
                Sender sender;
                if (auto process = ProcessTree::read(it->pid))
                    sender = SenderIdentity::identify(process->parent, entries.current());
                taken.push_back({it->reader.launch(), sender, 0});
            }
            // Into the inbox before the answer: what is acknowledged is on disk.
            std::vector<size_t> recorded;
            std::vector<LaunchInbox::Entry> entriesToAdd;
            if (inbox_)
                for (size_t i = 0; i < taken.size(); ++i)
                    if (!taken[i].launch.arguments.empty()) {
                        recorded.push_back(i);
                        entriesToAdd.push_back(
                            {0, std::chrono::system_clock::now(), taken[i].launch, taken[i].sender.bundleID});
                    }
            std::optional<std::string> inboxFailure;
            if (!entriesToAdd.empty()) {
                try {
                    auto ids = inbox_->add(std::move(entriesToAdd));
                    for (size_t i = 0; i < ids.size(); ++i) taken[recorded[i]].inboxID = ids[i];
                } catch (const std::exception& problem) {
                    inboxFailure = std::string("cannot keep the links: ") + problem.what();
                }
            }
            std::vector<Taken> delivered;
            std::vector<uint64_t> withdrawn;
            for (size_t i = 0; i < whole.size(); ++i) {
                const int fd = whole[i]->fd;
                if (inboxFailure && !taken[i].launch.arguments.empty()) {
                    answer(fd, HandOff::refusal(*inboxFailure));
                } else if (::send(fd, &HandOff::accepted, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                    delivered.push_back(std::move(taken[i]));
                } else if (taken[i].inboxID) {
                    // The forwarding process gave up before our answer: it has not handed the links over.
                    withdrawn.push_back(taken[i].inboxID);
                }
                close(whole[i]);
            }
            if (!withdrawn.empty()) {
                try {
                    inbox_->remove(withdrawn);
                } catch (const std::exception& problem) {
                    std::fprintf(stderr, "quillgate: %s\n", problem.what());
                }
            }
            if (!delivered.empty()) deliver(std::move(delivered));
        }

        // Connections that say nothing for too long are closed.
        for (auto it = connections.begin(); it != connections.end();)
            it = now - it->lastHeard >= limits_.idle ? close(it) : std::next(it);

        if (accepting && (watched[1].revents & POLLIN)) {
            while (connections.size() < limits_.connections) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) break;
                pid_t pid = 0;
                if (!peerIsMe(fd, &pid)) {
                    ::close(fd);
                    continue;
                }
                connections.push_back({fd, pid, SteadyClock::now(), {}});
            }
        }
    }
}

void InstanceServer::deliver(std::vector<Taken> taken) {
    QMetaObject::invokeMethod(
        this,
        [this, taken = std::move(taken)] {
            for (const auto& launch : taken) Q_EMIT received(launch.launch, launch.sender, launch.inboxID);
        },
        Qt::QueuedConnection);
}

}  // namespace qg
