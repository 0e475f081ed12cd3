#include "HandOff/HandOffServer.hpp"

#include "Context/DesktopIndex.hpp"
#include "Context/ProcessTree.hpp"
#include "Context/StartupID.hpp"
#include "Support/AtomicFile.hpp"

#include <poll.h>
#include <pthread.h>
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

// The ids of the launches taken lately, each with what its launch holds: a launch handed
// over again holds the same.
class SeenLaunches {
  public:
    bool taken(const std::string& id) const { return ids_.count(id) > 0; }
    // Whether the launch taken with the id of `launch` held something else.
    bool takenWithOther(const ForwardedLaunch& launch) const {
        const auto it = ids_.find(launch.id);
        return it != ids_.end() && it->second != contents(launch);
    }
    void add(const ForwardedLaunch& launch) {
        if (order_.size() >= 4096) {
            ids_.erase(order_.front());
            order_.pop_front();
        }
        order_.push_back(launch.id);
        ids_[launch.id] = contents(launch);
    }
    void forget(const std::string& id) { ids_.erase(id); }

  private:
    static size_t contents(const ForwardedLaunch& launch) {
        std::string text = launch.workingDirectory;
        for (const auto& argument : launch.arguments) text += std::string(1, '\0') + argument;
        return std::hash<std::string>{}(text);
    }

    std::deque<std::string> order_;
    std::unordered_map<std::string, size_t> ids_;
};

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

// The server thread's state and the steps of its rounds: each round waits for what is
// ready, takes new connections, reads what came, answers the frames that are whole
// together and closes the connections that took too long.
class HandOffServer::Session {
  public:
    explicit Session(HandOffServer& server)
        : server_(server), limits_(server.limits_), held_(connectionsHeld(limits_.connections)) {
        // Read while the forwarding process still waits for our answer, so its ancestors
        // are still there to be looked at.
        entries_.current();
        // An earlier run's launches are handed over again by this run, also once they have
        // left the inbox.
        if (server_.inbox_)
            for (const auto& entry : server_.inbox_->entries())
                if (!entry.launch.id.empty()) seen_.add(entry.launch);
    }

    // Waits for the next round; false when asked to stop, or polling failed.
    bool wait() {
        auto now = SteadyClock::now();
        watched_.assign({{server_.wake_, POLLIN, 0}});
        accepting_ = now >= acceptAgainAt_;
        watched_.push_back({accepting_ ? server_.listener_ : -1, POLLIN, 0});
        auto wakeAt = accepting_ ? SteadyClock::time_point::max() : acceptAgainAt_;
        for (const auto& connection : connections_) {
            watched_.push_back({connection.fd, POLLIN, 0});
            wakeAt = std::min({wakeAt, connection.lastHeard + limits_.idle, connection.taken + limits_.whole});
        }
        const int wait = wakeAt == SteadyClock::time_point::max() ? -1 : millisecondsUntil(wakeAt);
        if (::poll(watched_.data(), watched_.size(), wait) < 0 && errno != EINTR) {
            std::perror("quillgate: instance server");
            return false;
        }
        if (watched_[0].revents) return false;  // asked to stop
        now_ = SteadyClock::now();
        size_t index = 2;
        for (auto& connection : connections_) connection.readable = watched_[index++].revents != 0;
        whole_.clear();
        return true;
    }

    // New connections, each read at once: a launch sends its frame as soon as it is
    // connected, so it is taken in this round whatever else is connected.
    void acceptNew() {
        if (!accepting_ || !(watched_[1].revents & POLLIN)) return;
        // At most a table's worth a round, so a flood cannot keep the round from its answers.
        for (size_t taken = 0; taken < held_; ++taken) {
            int fd = ::accept4(server_.listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR) continue;
                const bool noFiles = errno == EMFILE || errno == ENFILE;
                if (noFiles && evictOldest()) continue;
                if (noFiles) acceptAgainAt_ = now_ + std::chrono::milliseconds(100);
                break;
            }
            pid_t pid = 0;
            if (!peerIsMe(fd, &pid)) {
                ::close(fd);
                continue;
            }
            if (open_ - whole_.size() >= held_) evictOldest();
            connections_.push_back({fd, pid, now_, now_, false, {}});
            buffered_ += connections_.back().reader.held();
            ++open_;
            read(std::prev(connections_.end()), HandOff::maxBody + 4);
        }
    }

    // Then what the connections held already sent, a share each.
    void readHeld() {
        for (auto it = connections_.begin(); it != connections_.end(); ++it)
            if (it->readable && it->fd >= 0) read(it, readPerRound);
    }

    // The launches whose frames came whole in this round, answered together.
    void answerWhole() {
        if (whole_.empty()) return;
        const uint64_t firstArrival = server_.arrivals_ + 1;
        server_.arrivals_ += whole_.size();
        if (server_.events_.arriving) server_.events_.arriving(firstArrival, server_.arrivals_);
        auto taken = sortOut(firstArrival);
        keepInInbox(taken);
        acknowledge(taken);
    }

    // Connections that say nothing for too long, or take too long over their frame, are closed.
    void closeStale() {
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->fd >= 0 && (now_ - it->lastHeard >= limits_.idle || now_ - it->taken >= limits_.whole)) close(it);
            it = it->fd < 0 ? connections_.erase(it) : std::next(it);
        }
    }

  private:
    using Held = std::list<Connection>::iterator;

    // A launch of this round, and how it is answered.
    struct Taken {
        Received received;
        // Handed over again (its process got no answer from an instance that stopped after
        // keeping it): acknowledged and not taken twice.
        bool repeated = false;
        // Another launch with an id taken already (its links would be lost), or one that
        // cannot be kept: refused, for this reason.
        bool refused = false;
        std::string refusal;
    };

    // A connection closed in a round leaves the table at its end, so that no place in
    // the table being gone through goes away.
    void close(Held it) {
        if (it->fd < 0) return;
        if (it->reader.state() == HandOff::FrameReader::State::reading) buffered_ -= it->reader.held();
        // What it held goes now, not at the round's end (swapped out: a string moved over
        // keeps its buffer).
        HandOff::FrameReader gone;
        std::swap(gone, it->reader);
        ::close(it->fd);
        it->fd = -1;
        --open_;
    }

    // Makes room: closes the connection held longest without a whole frame (the table is
    // in the order they were taken). False when there is none.
    bool evictOldest() {
        for (auto it = connections_.begin(); it != connections_.end(); ++it)
            if (it->fd >= 0 && it->reader.state() == HandOff::FrameReader::State::reading) {
                close(it);
                return true;
            }
        return false;
    }

    // Reads what came; the frames that are whole are answered together in answerWhole.
    void read(Held it, size_t most) {
        bool closed = false;
        char buffer[65536];
        for (size_t got = 0; got < most && it->reader.state() == HandOff::FrameReader::State::reading;) {
            ssize_t n = ::recv(it->fd, buffer, std::min(sizeof(buffer), it->reader.wanted()), MSG_DONTWAIT);
            if (n > 0) {
                it->lastHeard = now_;
                got += size_t(n);
                buffered_ -= it->reader.held();
                it->reader.feed(std::string_view(buffer, static_cast<size_t>(n)));
                if (it->reader.state() == HandOff::FrameReader::State::reading) buffered_ += it->reader.held();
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
            whole_.push_back(it);
        } else if (closed) {
            close(it);  // gone before its frame was whole: nothing taken
        }
        // Past what frames may hold, those held longest go first.
        while (buffered_ > limits_.buffered && evictOldest()) {}
    }

    // Each whole frame's launch, with its id (a new one for a launch from a process older
    // than ids) and its sender, and whether it was taken already.
    std::vector<Taken> sortOut(uint64_t firstArrival) {
        std::vector<Taken> taken;
        for (size_t i = 0; i < whole_.size(); ++i) {
            Taken one;
            ForwardedLaunch launch = whole_[i]->reader.launch();
            if (!launch.id.empty() && seen_.takenWithOther(launch)) {
                one.repeated = one.refused = true;
                one.refusal = HandOff::reason(HandOff::Refusal::idTakenWithOtherLinks, launch.id);
            } else if (launch.id.empty())
                launch.id = HandOff::newID();
            else if (seen_.taken(launch.id) || (server_.inbox_ && server_.inbox_->holds(launch.id)))
                one.repeated = true;
            else
                seen_.add(launch);
            Sender sender;
            if (!one.repeated)
                if (auto process = ProcessTree::read(whole_[i]->pid))
                    sender = SenderIdentity::identifyLaunch(*process, launch.startupID, entries_.current(), host_);
            one.received = {std::move(launch), sender, 0, firstArrival + i};
            taken.push_back(std::move(one));
        }
        return taken;
    }

    // Into the inbox before the answer: what is acknowledged is on disk, and outlives a
    // crash. Where the data folder cannot take it (a full or read-only disk), it is kept in
    // the inbox's spare file, which outlives the instance but not the machine; the user is
    // told once. A launch that cannot be kept at all is refused: its process says so and
    // fails, and the desktop may open its links elsewhere.
    void keepInInbox(std::vector<Taken>& taken) {
        if (!server_.inbox_) return;
        std::vector<size_t> recorded;
        std::vector<LaunchInbox::Entry> entries;
        for (size_t i = 0; i < taken.size(); ++i)
            if (!taken[i].repeated && !taken[i].received.launch.arguments.empty()) {
                recorded.push_back(i);
                entries.push_back({0, std::chrono::system_clock::now(), taken[i].received.launch,
                                   taken[i].received.sender.desktopID});
            }
        if (entries.empty()) return;
        std::optional<FileError> spared;
        try {
            auto ids = server_.inbox_->add(std::move(entries), &spared);
            for (size_t i = 0; i < ids.size(); ++i) taken[recorded[i]].received.inboxID = ids[i];
        } catch (const std::exception& problem) {
            const auto* fileError = dynamic_cast<const FileError*>(&problem);
            told(problem.what(), fileError ? fileError->code() : 0, false);
            for (const size_t i : recorded) {
                taken[i].refused = true;
                taken[i].refusal = HandOff::reason(HandOff::Refusal::notKept, problem.what());
            }
            return;
        }
        if (spared)
            told(spared->what(), spared->code(), true);
        else
            server_.inboxFailing_ = false;
    }

    // The inbox failed: told once, and again only after it has worked in between.
    void told(const std::string& problem, int code, bool kept) {
        if (!server_.inboxFailing_ && server_.events_.inboxFailed) server_.events_.inboxFailed(problem, code, kept);
        server_.inboxFailing_ = true;
    }

    // Answers each launch and hands on those acknowledged. A launch whose process gave up
    // before the answer leaves the inbox: it has not been handed over, and may be again.
    void acknowledge(std::vector<Taken>& taken) {
        std::vector<Received> delivered;
        std::vector<uint64_t> withdrawn;
        for (size_t i = 0; i < whole_.size(); ++i) {
            const int fd = whole_[i]->fd;
            auto& one = taken[i];
            if (one.refused) {
                // Not taken: the same launch may come again.
                if (!one.repeated) seen_.forget(one.received.launch.id);
                answer(fd, HandOff::refusal(one.refusal));
            } else if (::send(fd, &HandOff::accepted, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                if (!one.repeated) delivered.push_back(std::move(one.received));
            } else if (!one.repeated) {
                seen_.forget(one.received.launch.id);
                if (one.received.inboxID) withdrawn.push_back(one.received.inboxID);
            }
            close(whole_[i]);
        }
        if (!withdrawn.empty()) {
            try {
                server_.inbox_->remove(withdrawn);
            } catch (const std::exception& problem) {
                std::fprintf(stderr, "quillgate: %s\n", problem.what());
            }
        }
        if (!delivered.empty() && server_.events_.received) server_.events_.received(std::move(delivered));
    }

    HandOffServer& server_;
    const Limits& limits_;
    DesktopIndexCache entries_;
    const std::string host_ = StartupID::hostName();
    const size_t held_;
    std::list<Connection> connections_;
    size_t open_ = 0;      // connections not closed yet
    size_t buffered_ = 0;  // by all frames not yet whole
    // Accepting stops for a moment when the process has no file left to take one with.
    SteadyClock::time_point acceptAgainAt_ = SteadyClock::time_point::min();
    SeenLaunches seen_;
    // This round's.
    std::vector<pollfd> watched_;
    bool accepting_ = false;
    SteadyClock::time_point now_;
    std::vector<Held> whole_;
};

void HandOffServer::serve() {
    ::pthread_setname_np(::pthread_self(), "qg-handoff");
    Session session(*this);
    while (session.wait()) {
        session.acceptNew();
        session.readHeld();
        session.answerWhole();
        session.closeStale();
    }
}

}  // namespace qg
