#include "HandOff/HandOffClient.hpp"

#include "HandOff/LaunchInbox.hpp"
#include "Support/AtomicFile.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

namespace qg {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using InstanceSocket::addressOf;
using InstanceSocket::millisecondsUntil;
using SingleInstance::HandOverResult;

namespace {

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

HandOffClient::Outcome failed(std::string why) { return {false, false, std::nullopt, std::move(why)}; }
HandOffClient::Outcome endedUnanswered(std::string why, bool mayBeKept) {
    return {false, true, std::nullopt, std::move(why), mayBeKept};
}

// One frame on one connection, from connecting to the instance's answer.
class Connection {
  public:
    Connection(const InstanceChannel& channel, pid_t starting, SteadyClock::time_point deadline)
        : channel_(channel), starting_(starting), deadline_(deadline) {}
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the instance, again while it may still be setting up its socket or have a
    // full queue. The socket does not block, so neither does a full queue. An instance of
    // another session listens where its lock file says. Nothing once connected.
    std::optional<HandOffClient::Outcome> connect() {
        while (true) {
            const sockaddr_un address = addressOf(starting_ > 0 ? channel_.socket : channel_.listeningSocket());
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd_ < 0) return failed(std::strerror(errno));
            int result = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
            int problem = result == 0 ? 0 : errno;
            if (problem == EINPROGRESS) {
                socklen_t length = sizeof(problem);
                if (!waitFor(fd_, POLLOUT, deadline_))
                    problem = ETIMEDOUT;
                else if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &problem, &length) != 0)
                    problem = errno;
            }
            if (problem == 0) break;
            ::close(fd_);
            fd_ = -1;
            if (hasEnded(starting_)) return endedUnanswered("the new instance stopped while it was starting", false);
            if (starting_ <= 0 && !SingleInstance::isRunning(channel_))
                return failed("the running instance has stopped");
            if ((problem != ENOENT && problem != ECONNREFUSED && problem != EAGAIN && problem != ETIMEDOUT) ||
                SteadyClock::now() >= deadline_)
                return failed(std::string("cannot reach the running instance: ") + std::strerror(problem) +
                              (starting_ > 0 ? std::string() : unnamedSocket(channel_)));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!InstanceSocket::peerIsMe(fd_)) return failed("the running instance belongs to another user");
        return std::nullopt;
    }

    // Sends the whole frame; nothing once sent.
    std::optional<HandOffClient::Outcome> send(const std::string& frame) {
        const char* data = frame.data();
        size_t left = frame.size();
        while (left > 0) {
            ssize_t n = ::send(fd_, data, left, MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                left -= static_cast<size_t>(n);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A frame that is not whole when the connection closes is never taken.
                if (!waitFor(fd_, POLLOUT, deadline_)) return failed("the running instance did not answer");
            } else if (errno != EINTR) {
                return failed(std::string("cannot hand over the links: ") + std::strerror(errno));
            }
        }
        return std::nullopt;
    }

    // The answer: `accepted`, or `refused` and its reason up to the end of the connection.
    HandOffClient::Outcome answer() {
        while (!acknowledged() && !ended_ && answer_.size() <= HandOff::maxReason) {
            if (!waitFor(fd_, POLLIN, deadline_)) {
                // Out of time. Once our receiving side is shut, the instance can no longer
                // acknowledge, and it takes only what it has acknowledged; an answer that
                // came before is still read.
                ::shutdown(fd_, SHUT_RD);
                read();
                if (answer_.empty())
                    return failed("the running instance did not answer in time; it has not taken the links");
                break;
            }
            read();
        }
        if (acknowledged()) return {true, false, std::nullopt, {}};
        // A new instance inherits its listening socket and may end before it read the links.
        // Reset: it ended with the launch unread (or never took the connection from its queue).
        if (answer_.empty() && hasEndedOrEnds(starting_))
            return endedUnanswered("the new instance stopped while it was starting", !reset_);
        if (answer_.empty()) return endedUnanswered("the running instance closed the connection", !reset_);
        if (answer_[0] != HandOff::refused) return failed("the running instance gave an unknown answer");
        const std::string reason = answer_.substr(1);
        return {false, false, HandOff::codeOf(reason), "the running instance refused the links: " + reason};
    }

  private:
    bool acknowledged() const { return !answer_.empty() && answer_[0] == HandOff::accepted; }
    void read() {
        char buffer[HandOff::maxReason + 1];
        while (!ended_ && answer_.size() <= HandOff::maxReason) {
            ssize_t n = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0)
                answer_.append(buffer, static_cast<size_t>(n));
            else if (n == 0)
                ended_ = true;
            else if (errno == ECONNRESET)
                reset_ = ended_ = true;
            else if (errno != EINTR)
                return;
        }
    }

    const InstanceChannel& channel_;
    const pid_t starting_;
    const SteadyClock::time_point deadline_;
    int fd_ = -1;
    std::string answer_;
    bool ended_ = false;
    bool reset_ = false;  // the instance ended with the launch unread
};

HandOffClient::Outcome forwardLaunch(const InstanceChannel& channel, const ForwardedLaunch& launch,
                                     std::chrono::milliseconds timeout, pid_t starting) {
    std::string why;
    const auto frame = HandOff::encode(launch, &why);
    if (!frame) return failed(why);
    Connection connection(channel, starting, SteadyClock::now() + timeout);
    if (auto failure = connection.connect()) return *failure;
    if (auto failure = connection.send(*frame)) return *failure;
    return connection.answer();
}

// What the new instance wrote before it ended, for the process that started it.
void showErrorOutput(const fs::path& errorOutput) {
    try {
        auto text = AtomicFile::read(errorOutput);
        if (text && !text->empty()) std::fputs(text->substr(0, 4096).c_str(), stderr);
    } catch (const FileError&) {}  // unreadable: where it is is said below
    std::fprintf(stderr, "quillgate: its error output is in %s\n", errorOutput.c_str());
}

}  // namespace

HandOffClient::HandOffClient(InstanceChannel channel, ForwardedLaunch launch, fs::path inbox)
    : channel_(std::move(channel)), launch_(std::move(launch)), inbox_(std::move(inbox)) {}

void HandOffClient::instanceEnded() { launch_.again = !launch_.id.empty() && (launch_.again || mayBeKept_); }

bool HandOffClient::inboxHolds() const {
    if (LaunchInbox::fileHolds(inbox_, launch_.id)) return true;
    // Kept beside the socket the instance listened at, when the data folder could not take it.
    fs::path spare = channel_.listeningSocket();
    return LaunchInbox::fileHolds(spare.replace_extension(".inbox"), launch_.id);
}

HandOffClient::Outcome HandOffClient::forward(std::chrono::milliseconds timeout, pid_t starting) const {
    auto outcome = forwardLaunch(channel_, launch_, timeout, starting);
    mayBeKept_ = mayBeKept_ || outcome.mayBeKept;
    return outcome;
}

HandOffClient::Outcome HandOffClient::forwardInAnyVersion(std::chrono::milliseconds timeout) const {
    // An instance from before a later version refuses its frames as no launch: the launch
    // goes again in the version before, without what only the later ones carry.
    for (auto version = HandOff::versionFor(launch_);;) {
        auto outcome = forwardLaunch(channel_, HandOff::carriedBy(launch_, version), timeout, 0);
        mayBeKept_ = mayBeKept_ || outcome.mayBeKept;
        const bool olderWanted =
            outcome.refused == HandOff::Refusal::notALaunch || outcome.refused == HandOff::Refusal::notALaunchID;
        if (outcome.taken || !olderWanted || version == HandOff::Version::plain) return outcome;
        version = HandOff::versionFor(HandOff::carriedBy(launch_, HandOff::Version(int(version) - 1)));
    }
}

HandOverResult HandOffClient::handOver(std::chrono::milliseconds timeout, std::string* error) {
    for (int handed = 0;; ++handed) {
        const auto outcome = forwardInAnyVersion(timeout);
        if (outcome.taken) return HandOverResult::taken;
        if (error) *error = outcome.error;
        if (!SingleInstance::isRunning(channel_)) return HandOverResult::stopped;
        // The instance that kept it opens it, or the one after it.
        if (inboxHolds()) return HandOverResult::taken;
        // The instance ended (or let the connection go) before it answered, and the lock is
        // held again, by the one after it: the launch goes there.
        if (!outcome.unanswered || handed == SingleInstance::maxHandOvers) return HandOverResult::failed;
        instanceEnded();
    }
}

int HandOffClient::handOverToNew(const fs::path& errorOutput, pid_t instance, std::chrono::milliseconds timeout) {
    const auto outcome = forward(timeout, instance);
    if (outcome.taken) return 0;
    int status = 0;
    const bool ended = outcome.unanswered && ::waitpid(instance, &status, WNOHANG) == instance;
    // Kept before the new instance stopped: the next start opens them.
    if (inboxHolds()) return 0;
    // Killed or stopped from outside before it took the links: the next claim starts
    // another, or finds one. So is one asked to stop while it was starting, which ends
    // well (0) without reading them. One that failed by itself (its own error, a crash)
    // would fail again.
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) return startAgain;
    if (ended && WIFSIGNALED(status))
        for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP})
            if (WTERMSIG(status) == signal) return startAgain;
    std::fprintf(stderr, "quillgate: %s\n", outcome.error.c_str());
    showErrorOutput(errorOutput);
    return 1;
}

}  // namespace qg
