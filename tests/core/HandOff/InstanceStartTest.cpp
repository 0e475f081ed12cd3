#include "HandOff/InstanceStart.hpp"
#include "support/HandOffPeers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace qg;
using qgtest::connectTo;
using qgtest::Events;
using qgtest::PreparedChannel;
using qgtest::readFrame;

// A launching process takes the lock when nothing holds it, hands its launch to the holder
// otherwise, and takes the lock after a holder that stops before answering.
TEST(InstanceStart, ALaunchClaimsTheLockOrHandsItsLinksToTheHolder) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const auto inbox = f.dir / "data" / "inbox.json";
    const ForwardedLaunch launch{"/", {"https://example.org/claimed"}, "claimed"};
    auto claim = InstanceStart::claimOrHandOver(f.channel, launch, inbox);
    ASSERT_TRUE(claim.lock.held());

    {
        Events events;
        HandOffServer server(f.channel, nullptr, {}, events.hooks());
        ASSERT_TRUE(server.listen());
        const auto second = InstanceStart::claimOrHandOver(f.channel, launch, inbox);
        EXPECT_FALSE(second.lock.held());
        EXPECT_EQ(second.status, 0);
        ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 1; }));
        EXPECT_EQ(events.receivedNow()[0].launch, launch);
    }

    // A holder that ends while starting up, without listening.
    const pid_t holder = fork();
    if (holder == 0) {
        usleep(300 * 1000);
        _exit(0);
    }
    claim.lock.release();
    claim = InstanceStart::claimOrHandOver(f.channel, launch, inbox);
    EXPECT_TRUE(claim.lock.held());
    int status = 0;
    waitpid(holder, &status, 0);
    claim.lock.release();
}

// Started for links, the instance runs in a process of its own with the lock and the
// socket, and the launching process hands it the links; without a socket nothing starts.
TEST(InstanceStart, TheInstanceForLinksStartsInAProcessOfItsOwn) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const InstanceStart::Files files{f.dir / "data", f.dir / "data" / "inbox.json", f.dir / "data" / "errors.log"};
    const auto taken = f.dir / "taken";
    const ForwardedLaunch launch{"/", {"https://example.org/started"}, "started"};
    auto lock = SingleInstance::tryLock(f.channel);
    ASSERT_TRUE(lock.held());
    const auto status =
        InstanceStart::startInBackground(f.channel, launch, files, lock, [&](const InstanceStart::Handles& handles) {
            // The new instance: it still holds the lock, and takes one launch.
            bool held = !SingleInstance::tryLock(f.channel).held();
            // The listener does not block: wait for the launching side's connection.
            pollfd ready{handles.listener, POLLIN, 0};
            ::poll(&ready, 1, 60'000);
            int connection = accept(handles.listener, nullptr, nullptr);
            const HandOff::FrameReader reader = readFrame(connection);
            if (held && reader.state() == HandOff::FrameReader::State::complete) {
                qgtest::writeFile(taken, reader.launch().arguments.at(0));
                send(connection, &HandOff::accepted, 1, MSG_NOSIGNAL);
            }
            _exit(0);
        });
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(qgtest::readFile(taken), "https://example.org/started");

    // No socket can be made where it belongs: nothing starts, and the caller keeps the lock.
    ASSERT_TRUE(qgtest::waitUntil([&] { return !SingleInstance::isRunning(f.channel); }));
    lock = SingleInstance::tryLock(f.channel);
    ASSERT_TRUE(lock.held());
    std::filesystem::remove(f.channel.socket);
    std::filesystem::create_directories(f.channel.socket / "in the way");
    bool started = false;
    EXPECT_FALSE(InstanceStart::startInBackground(f.channel, launch, files, lock,
                                                  [&](const InstanceStart::Handles&) { started = true; }));
    EXPECT_FALSE(started);
    EXPECT_TRUE(SingleInstance::isRunning(f.channel));
    lock.release();
}

// A new instance killed, or asked to stop, before it answered is followed by another,
// which gets the launch marked as handed over again; one that fails by itself is not
// started again.
TEST(InstanceStart, ANewInstanceKilledBeforeItAnsweredIsFollowedByAnother) {
    enum class End { killed, stopped, failed };
    for (const End end : {End::killed, End::stopped, End::failed}) {
        const bool followed = end != End::failed;
        PreparedChannel f;
        ASSERT_TRUE(f.prepared);
        const InstanceStart::Files files{f.dir / "data", f.dir / "data" / "inbox.json", f.dir / "data" / "errors.log"};
        const auto starts = f.dir / "starts";
        const ForwardedLaunch launch{"/", {"https://example.org/again"}, "again"};
        const auto claim =
            InstanceStart::claimOrStart(f.channel, launch, files, true, [&](const InstanceStart::Handles& handles) {
                const bool first = !std::filesystem::exists(starts);
                pollfd ready{handles.listener, POLLIN, 0};
                ::poll(&ready, 1, 60'000);
                int connection = accept(handles.listener, nullptr, nullptr);
                const HandOff::FrameReader reader = readFrame(connection);
                std::ofstream(starts, std::ios::app) << (reader.launch().again ? "again\n" : "first\n");
                if (first) {
                    if (end == End::killed) ::raise(SIGKILL);
                    _exit(end == End::stopped ? 0 : 1);
                }
                send(connection, &HandOff::accepted, 1, MSG_NOSIGNAL);
                _exit(0);
            });
        EXPECT_FALSE(claim.lock.held());
        EXPECT_EQ(claim.status, followed ? 0 : 1);
        EXPECT_EQ(qgtest::readFile(starts), followed ? "first\nagain\n" : "first\n");
        ASSERT_TRUE(qgtest::waitUntil([&] { return !SingleInstance::isRunning(f.channel); }));
    }
}

// A new instance takes over only the channel's own lock, held, and a socket listening at
// the channel's path: anything else it is handed is refused.
TEST(InstanceStart, OnlyTheHeldLockAndTheChannelsListenerAreAdopted) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const auto held = SingleInstance::tryLock(f.channel);
    const int lock = held.file;
    const int folder = held.folder;
    const int listener = SingleInstance::openListener(f.channel);
    ASSERT_TRUE(held.held());
    ASSERT_GE(folder, 0);
    ASSERT_GE(listener, 0);
    const int unheld = ::open(f.channel.lock.c_str(), O_RDWR | O_CLOEXEC);  // the same file, not the lock's holder
    const int otherFile = ::open((f.dir / "other").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int unbound = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    PreparedChannel elsewhere;
    auto otherHeld = SingleInstance::tryLock(elsewhere.channel);
    const int otherLock = otherHeld.file;
    const int otherListener = SingleInstance::openListener(elsewhere.channel);
    const int unlockedFolder = ::open(f.channel.dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto text = [](int a, int b) { return std::to_string(a) + "," + std::to_string(b); };
    const std::vector<std::string> refused = {"",
                                              std::to_string(lock),
                                              "x,y",
                                              text(lock, listener) + ",",
                                              "1,2",
                                              text(listener, listener),
                                              text(unheld, listener),
                                              text(otherFile, listener),
                                              text(otherLock, listener),
                                              text(listener, lock),
                                              text(lock, unbound),
                                              text(lock, otherListener),
                                              text(lock, listener) + "," + std::to_string(unlockedFolder),
                                              text(lock, listener) + "," + std::to_string(otherHeld.folder),
                                              text(lock, listener) + "," + std::to_string(lock)};
    for (const auto& handles : refused) {
        std::string error;
        EXPECT_FALSE(InstanceStart::adopt(f.channel, handles, &error)) << handles;
        EXPECT_FALSE(error.empty()) << handles;
    }

    for (int fd : {lock, listener, folder}) ::fcntl(fd, F_SETFD, 0);
    const auto adopted = InstanceStart::adopt(f.channel, InstanceStart::handlesText({held, listener}), nullptr);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->lock.file, lock);
    EXPECT_EQ(adopted->lock.folder, folder);
    EXPECT_EQ(adopted->listener, listener);
    for (int fd : {lock, listener, folder}) EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_FALSE(SingleInstance::tryLock(f.channel).held());  // still held
    EXPECT_GE(connectTo(f.channel.socket), 0);                // still listening
    otherHeld.release();
    for (int fd : {lock, folder, listener, unheld, otherFile, unbound, otherListener, unlockedFolder}) ::close(fd);
}
