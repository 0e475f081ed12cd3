#pragma once

// The data folders, channels and stand-in peers the tests of the hand-off between a
// launching process and the running instance share.

#include "HandOff/ForwardedLaunch.hpp"
#include "HandOff/HandOffClient.hpp"
#include "HandOff/HandOffServer.hpp"
#include "HandOff/InstanceChannel.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qgtest {

using namespace qg;

// The launching side as single calls, each through a HandOffClient of its own.
// HandOffClient::forward of `launch`; true when the instance has taken the links.
inline bool forward(const InstanceChannel& channel, const ForwardedLaunch& launch,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10), std::string* error = nullptr,
                    pid_t starting = 0, bool* unanswered = nullptr) {
    const auto outcome = HandOffClient(channel, launch).forward(timeout, starting);
    if (unanswered) *unanswered = outcome.unanswered;
    if (!outcome.taken && error) *error = outcome.error;
    return outcome.taken;
}
// HandOffClient::handOver of `launch`.
inline SingleInstance::HandOverResult handOver(const InstanceChannel& channel, const ForwardedLaunch& launch,
                                               const std::filesystem::path& inbox, std::chrono::milliseconds timeout,
                                               std::string* error) {
    return HandOffClient(channel, launch, inbox).handOver(timeout, error);
}

// Sets or clears XDG_RUNTIME_DIR for one test.
struct RuntimeDir {
    explicit RuntimeDir(const std::filesystem::path* folder) {
        if (folder)
            setenv("XDG_RUNTIME_DIR", folder->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeDir() { unsetenv("XDG_RUNTIME_DIR"); }
};

// A data folder under a private runtime folder, and its prepared channel.
struct PreparedChannel {
    TempDir dir;
    RuntimeDir runtime{&dir.path};
    InstanceChannel channel = InstanceChannel::forDataFolder(dir / "data");
    bool prepared = channel.prepare();
};

inline sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// A socket listening at `path`, as a stand-in instance does; -1 when it cannot.
inline int listenAt(const std::filesystem::path& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = addressOf(path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline int connectTo(const std::filesystem::path& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = addressOf(path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the peer sends until it closes.
inline std::string answerOf(int fd) {
    std::string answer;
    char buffer[256];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
    return answer;
}

// What a server told, as it told it on its own thread.
struct Events {
    mutable std::mutex mutex;
    std::vector<uint64_t> announced;  // each arrival once
    std::vector<HandOffServer::Received> received;
    std::vector<std::string> failures;
    // Called on the server's thread for each launch received, before it is recorded.
    std::function<void(const HandOffServer::Received&)> onReceived;

    HandOffServer::Events hooks() {
        return {
            .arriving =
                [this](uint64_t first, uint64_t last) {
                    std::lock_guard lock(mutex);
                    for (uint64_t arrival = first; arrival <= last; ++arrival) announced.push_back(arrival);
                },
            .received =
                [this](std::vector<HandOffServer::Received> taken) {
                    std::lock_guard lock(mutex);
                    for (auto& launch : taken) {
                        if (onReceived) onReceived(launch);
                        received.push_back(std::move(launch));
                    }
                },
            .inboxFailed =
                [this](const std::string& problem, int, bool kept) {
                    std::lock_guard lock(mutex);
                    failures.push_back((kept ? "kept: " : "refused: ") + problem);
                },
        };
    }
    template <class Check>
    bool waitUntil(Check check) const {
        return qgtest::waitUntil([&] {
            std::lock_guard lock(mutex);
            return check();
        });
    }
    std::vector<HandOffServer::Received> receivedNow() const {
        std::lock_guard lock(mutex);
        return received;
    }
};

// Reads one launch's frame from a connection, as an instance does (the reader's state says
// whether it came whole).
inline HandOff::FrameReader readFrame(int connection) {
    HandOff::FrameReader reader;
    char buffer[4096];
    ssize_t n;
    while (reader.state() == HandOff::FrameReader::State::reading &&
           (n = recv(connection, buffer, std::min(sizeof(buffer), reader.wanted()), 0)) > 0)
        reader.feed(std::string_view(buffer, size_t(n)));
    return reader;
}

}  // namespace qgtest
