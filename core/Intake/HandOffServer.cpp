#include "Intake/HandOffServer.hpp"

#include "Context/DesktopIndex.hpp"
#include "Context/ProcessTree.hpp"
#include "Context/StartupID.hpp"
#include "Support/AtomicFile.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <list>
#include <tuple>
#include <unordered_map>

namespace qg {

using SteadyClock = std::chrono::steady_clock;

using InstanceSocket::addressOf;
using InstanceSocket::millisecondsUntil;
using InstanceSocket::peerIsMe;

namespace {

struct Connection {
    int fd = -1;
    pid_t pid = 0;
    SteadyClock::time_point taken;
    SteadyClock::time_point lastHeard;
    bool readable = false;  // in this round
    HandOff::FrameReader reader;
};

// What one round reads of a connection held already: a stream of large frames cannot
// hold up the others, nor the new connections, for long.
constexpr size_t readPerRound = 256u << 10;

// How many connections are held at once when the limits do not say: a quarter of the
// files the process may open, so that a flood of them leaves room for the rest of it.
size_t connectionsHeld(size_t given) {
    if (given > 0) return given;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 4096;
    return std::clamp<size_t>(size_t(files.rlim_cur) / 4, 16, 4096);
}

void answer(int fd, std::string_view text) {
    while (::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {}
}

}  // namespace

HandOffServer::HandOffServer(InstanceChannel channel, std::shared_ptr<LaunchInbox> inbox, Limits limits, Events events)
    : channel_(std::move(channel)), inbox_(std::move(inbox)), limits_(limits), events_(std::move(events)) {}

HandOffServer::~HandOffServer() { stop(); }

void HandOffServer::stop() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        if (::write(wake_, &one, sizeof(one)) < 0) std::perror("quillgate: stopping the instance server");
        thread_.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(channel_.socket.c_str());
        listener_ = -1;
    }
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
}

int HandOffServer::openListener(const InstanceChannel& channel, std::string* error) {
    return SingleInstance::openListener(channel, error);
}

bool HandOffServer::listen(std::string* error, int listener) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        return false;
    };
    listener_ = listener >= 0 ? listener : openListener(channel_, error);
    if (listener_ < 0) return false;
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return fail(std::strerror(errno));
    thread_ = std::thread([this] { serve(); });
    return true;
}

void HandOffServer::serve() {
    // Read while the forwarding process still waits for our answer, so its ancestors
    // are still there to be looked at.
    DesktopIndexCache entries;
    entries.current();
    const std::string host = StartupID::hostName();
    const size_t held = connectionsHeld(limits_.connections);
    std::list<Connection> connections;
    using Held = std::list<Connection>::iterator;
    size_t open = 0;      // connections not closed yet
    size_t buffered = 0;  // by all frames not yet whole
    // A connection closed in a round leaves the table at its end, so that no place in
    // the table being gone through goes away.
    auto close = [&](Held it) {
        if (it->fd < 0) return;
        if (it->reader.state() == HandOff::FrameReader::State::reading) buffered -= it->reader.held();
        // What it held goes now, not at the round's end (swapped out: a string moved over
        // keeps its buffer).
        HandOff::FrameReader gone;
        std::swap(gone, it->reader);
        ::close(it->fd);
        it->fd = -1;
        --open;
    };
    // Makes room: closes the connection held longest without a whole frame (the table is
    // in the order they were taken). False when there is none.
    auto evictOldest = [&] {
        for (auto it = connections.begin(); it != connections.end(); ++it)
            if (it->fd >= 0 && it->reader.state() == HandOff::FrameReader::State::reading) {
                close(it);
                return true;
            }
        return false;
    };
    // Accepting stops for a moment when the process has no file left to take one with.
    auto acceptAgainAt = SteadyClock::time_point::min();
    // The ids of the launches taken lately, each with what its launch holds: a launch
    // handed over again holds the same.
    struct Seen {
        std::deque<std::string> order;
        std::unordered_map<std::string, size_t> ids;
        static size_t contents(const ForwardedLaunch& launch) {
            std::string text = launch.workingDirectory;
            for (const auto& argument : launch.arguments) text += std::string(1, '\0') + argument;
            return std::hash<std::string>{}(text);
        }
        bool taken(const std::string& id) const { return ids.count(id) > 0; }
        // Whether the launch taken with the id of `launch` held something else.
        bool takenWithOther(const ForwardedLaunch& launch) const {
            const auto it = ids.find(launch.id);
            return it != ids.end() && it->second != contents(launch);
        }
        void add(const ForwardedLaunch& launch) {
            if (order.size() >= 4096) {
                ids.erase(order.front());
                order.pop_front();
            }
            order.push_back(launch.id);
            ids[launch.id] = contents(launch);
        }
        void forget(const std::string& id) { ids.erase(id); }
    } seen;
    // An earlier run's launches are handed over again by this run, also once they have
    // left the inbox.
    if (inbox_)
        for (const auto& entry : inbox_->entries())
            if (!entry.launch.id.empty()) seen.add(entry.launch);

    while (true) {
        auto now = SteadyClock::now();
        std::vector<pollfd> watched{{wake_, POLLIN, 0}};
        const bool accepting = now >= acceptAgainAt;
        watched.push_back({accepting ? listener_ : -1, POLLIN, 0});
        auto wakeAt = accepting ? SteadyClock::time_point::max() : acceptAgainAt;
        for (const auto& connection : connections) {
            watched.push_back({connection.fd, POLLIN, 0});
            wakeAt = std::min({wakeAt, connection.lastHeard + limits_.idle, connection.taken + limits_.whole});
        }
        const int wait = wakeAt == SteadyClock::time_point::max() ? -1 : millisecondsUntil(wakeAt);
        if (::poll(watched.data(), watched.size(), wait) < 0 && errno != EINTR) {
            std::perror("quillgate: instance server");
            return;
        }
        if (watched[0].revents) return;  // asked to stop
        now = SteadyClock::now();
        size_t index = 2;
        for (auto& connection : connections) connection.readable = watched[index++].revents != 0;
        // Past what frames may hold, those held longest go first.
        auto fitBuffers = [&] {
            while (buffered > limits_.buffered && evictOldest()) {}
        };

        // Reads what came; the frames that are whole are answered together below.
        std::vector<Held> whole;
        auto read = [&](Held it, size_t most) {
            bool closed = false;
            char buffer[65536];
            for (size_t got = 0; got < most && it->reader.state() == HandOff::FrameReader::State::reading;) {
                ssize_t n = ::recv(it->fd, buffer, std::min(sizeof(buffer), it->reader.wanted()), MSG_DONTWAIT);
                if (n > 0) {
                    it->lastHeard = now;
                    got += size_t(n);
                    buffered -= it->reader.held();
                    it->reader.feed(std::string_view(buffer, static_cast<size_t>(n)));
                    if (it->reader.state() == HandOff::FrameReader::State::reading) buffered += it->reader.held();
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    closed = true;
                    break;
                } else if (errno != EINTR) {
                    break;
                }
            }
            if (it->reader.state() == HandOff::FrameReader::State::failed) {
                answer(it->fd, HandOff::refusal(it->reader.error()));
                close(it);
            } else if (it->reader.state() == HandOff::FrameReader::State::complete) {
                // Answered in this round; never closed to make room.
                whole.push_back(it);
            } else if (closed) {
                close(it);  // gone before its frame was whole: nothing taken
            }
            fitBuffers();
        };

        // New connections, each read at once: a launch sends its frame as soon as it is
        // connected, so it is taken in this round whatever else is connected.
        if (accepting && (watched[1].revents & POLLIN)) {
            // At most a table's worth a round, so a flood cannot keep the round from its answers.
            for (size_t taken = 0; taken < held; ++taken) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) {
                    if (errno == EINTR) continue;
                    const bool noFiles = errno == EMFILE || errno == ENFILE;
                    if (noFiles && evictOldest()) continue;
                    if (noFiles) acceptAgainAt = now + std::chrono::milliseconds(100);
                    break;
                }
                pid_t pid = 0;
                if (!peerIsMe(fd, &pid)) {
                    ::close(fd);
                    continue;
                }
                if (open - whole.size() >= held) evictOldest();
                connections.push_back({fd, pid, now, now, false, {}});
                buffered += connections.back().reader.held();
                ++open;
                read(std::prev(connections.end()), HandOff::maxBody + 4);
            }
        }
        // Then what the connections held already sent, a share each.
        for (auto it = connections.begin(); it != connections.end(); ++it)
            if (it->readable && it->fd >= 0) read(it, readPerRound);

        if (!whole.empty()) {
            const uint64_t firstArrival = arrivals_ + 1;
            arrivals_ += whole.size();
            if (events_.arriving) events_.arriving(firstArrival, arrivals_);
            std::vector<Received> taken;
            // A launch handed over again (its process got no answer from an instance that
            // stopped after keeping it) is acknowledged and not taken twice. Another launch
            // with an id taken already is refused: acknowledged, its links would be lost.
            std::vector<bool> repeated(whole.size(), false);
            std::vector<bool> refused(whole.size(), false);
            for (size_t i = 0; i < whole.size(); ++i) {
                ForwardedLaunch launch = whole[i]->reader.launch();
                if (!launch.id.empty() && seen.takenWithOther(launch))
                    repeated[i] = refused[i] = true;
                else if (launch.id.empty())
                    launch.id = HandOff::newID();
                else if (seen.taken(launch.id) || (inbox_ && inbox_->holds(launch.id)))
                    repeated[i] = true;
                else
                    seen.add(launch);
                Sender sender;
                if (!repeated[i])
                    if (auto process = ProcessTree::read(whole[i]->pid))
                        sender = SenderIdentity::identifyLaunch(*process, launch.startupID, entries.current(), host);
                taken.push_back({std::move(launch), sender, 0, firstArrival + i});
            }
            // Into the inbox before the answer: what is acknowledged is on disk.
            std::vector<size_t> recorded;
            std::vector<LaunchInbox::Entry> entriesToAdd;
            if (inbox_)
                for (size_t i = 0; i < taken.size(); ++i)
                    if (!repeated[i] && !taken[i].launch.arguments.empty()) {
                        recorded.push_back(i);
                        entriesToAdd.push_back(
                            {0, std::chrono::system_clock::now(), taken[i].launch, taken[i].sender.bundleID});
                    }
            if (!entriesToAdd.empty()) {
                // The inbox is a safety net, not a gate: links it cannot keep (a full or
                // read-only disk) are taken all the same, and the user is told once.
                try {
                    auto ids = inbox_->add(std::move(entriesToAdd));
                    for (size_t i = 0; i < ids.size(); ++i) taken[recorded[i]].inboxID = ids[i];
                    inboxFailing_ = false;
                } catch (const std::exception& problem) {
                    const auto* fileError = dynamic_cast<const FileError*>(&problem);
                    if (!inboxFailing_ && events_.inboxFailed)
                        events_.inboxFailed(problem.what(), fileError ? fileError->code() : 0);
                    inboxFailing_ = true;
                }
            }
            std::vector<Received> delivered;
            std::vector<uint64_t> withdrawn;
            for (size_t i = 0; i < whole.size(); ++i) {
                const int fd = whole[i]->fd;
                if (refused[i]) {
                    answer(fd, HandOff::refusal(
                                   HandOff::reason(HandOff::Refusal::idTakenWithOtherLinks, taken[i].launch.id)));
                } else if (::send(fd, &HandOff::accepted, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                    if (!repeated[i]) delivered.push_back(std::move(taken[i]));
                } else if (!repeated[i]) {
                    // The forwarding process gave up before our answer: it has not handed the
                    // links over, and may hand them over again.
                    seen.forget(taken[i].launch.id);
                    if (taken[i].inboxID) withdrawn.push_back(taken[i].inboxID);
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
            if (!delivered.empty() && events_.received) events_.received(std::move(delivered));
        }

        // Connections that say nothing for too long, or take too long over their frame, are closed.
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->fd >= 0 && (now - it->lastHeard >= limits_.idle || now - it->taken >= limits_.whole)) close(it);
            it = it->fd < 0 ? connections.erase(it) : std::next(it);
        }
    }
}

}  // namespace qg
