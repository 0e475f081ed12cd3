#include "HandOff/HandOffClient.hpp"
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
using qgtest::addressOf;
using qgtest::PreparedChannel;
using qgtest::readFrame;
using ::testing::HasSubstr;

namespace {

// Stands in for an instance of an earlier version, which reads frames up to version
// `reads`: it refuses later ones as no launch and takes the first it reads. `versions`
// are those it was sent, in order.
struct OlderInstance {
    std::vector<int> versions;
    ForwardedLaunch taken;
    std::thread thread;

    OlderInstance(int listener, int reads) : thread([this, listener, reads] { serve(listener, reads); }) {}
    ~OlderInstance() { join(); }
    void join() {
        if (thread.joinable()) thread.join();
    }

  private:
    void serve(int listener, int reads) {
        for (int connection = 0; connection < int(HandOff::newest); ++connection) {
            pollfd waiting{listener, POLLIN, 0};
            if (poll(&waiting, 1, 2000) != 1) return;
            int fd = accept(listener, nullptr, nullptr);
            std::string frame(4, '\0');
            if (recv(fd, frame.data(), 4, MSG_WAITALL) != 4) return;
            const size_t size =
                (size_t(uint8_t(frame[1])) << 16) | (size_t(uint8_t(frame[2])) << 8) | uint8_t(frame[3]);
            frame.resize(4 + size);
            if (recv(fd, frame.data() + 4, size, MSG_WAITALL) != ssize_t(size)) return;
            const int version = frame[4 + std::string_view("quillgate-launch-").size()] - '0';
            versions.push_back(version);
            if (version <= reads) {
                HandOff::FrameReader reader;
                reader.feed(frame);
                taken = reader.launch();
                send(fd, &HandOff::accepted, 1, MSG_NOSIGNAL);
            } else {
                const std::string refusal = HandOff::refusal("not a launch");
                send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
            }
            close(fd);
            if (version <= reads) return;
        }
    }
};

}  // namespace

TEST(SingleInstance, ANewInstanceThatEndsBeforeReadingFailsTheHandOverAtOnce) {
    // The starting process opens the socket, leaves it to the new instance and hands
    // the links over; the new instance ends without reading them.
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const auto& channel = f.channel;
    int listener = HandOffServer::openListener(channel);
    ASSERT_GE(listener, 0);
    const pid_t instance = fork();
    if (instance == 0) {
        usleep(100 * 1000);
        _exit(1);
    }
    close(listener);

    std::string error;
    EXPECT_FALSE(qgtest::forward(channel, {"/", {"https://example.org/"}}, qgtest::patience, &error, instance));
    EXPECT_THAT(error, HasSubstr("stopped while it was starting"));
}

TEST(SingleInstance, ALateAnswerCannotTakeAWithdrawnLaunch) {
    // A stand-in instance that takes the connection and the frame, and answers too late.
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const auto& channel = f.channel;
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = addressOf(channel.socket);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 1), 0);

    std::string error;
    EXPECT_FALSE(qgtest::forward(channel, {"/", {"https://example.org/"}}, std::chrono::milliseconds(100), &error));
    EXPECT_THAT(error, HasSubstr("has not taken the links"));
    int late = accept(listener, nullptr, nullptr);
    ASSERT_GE(late, 0);
    HandOff::FrameReader reader;
    char buffer[512];
    ssize_t n = recv(late, buffer, sizeof(buffer), 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(reader.feed(std::string_view(buffer, static_cast<size_t>(n))), HandOff::FrameReader::State::complete);
    // The acknowledgement fails, so the instance knows the launch is not its own.
    EXPECT_EQ(send(late, &HandOff::accepted, 1, MSG_NOSIGNAL), -1);
    EXPECT_EQ(errno, EPIPE);
    close(late);

    // With its queue full, connecting waits no longer than the limit either.
    std::vector<int> queued;
    for (int i = 0; i < 8; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(fd);
            break;
        }
        queued.push_back(fd);
    }
    std::atomic<int> answered{-1};
    std::thread client([&] {
        answered = qgtest::forward(channel, {"/", {"https://example.org/"}}, std::chrono::milliseconds(100)) ? 1 : 0;
    });
    EXPECT_TRUE(qgtest::waitUntil([&] { return answered >= 0; }));
    close(listener);  // lets a client stuck in connect() go
    client.join();
    EXPECT_EQ(answered, 0);
    for (int fd : queued) close(fd);
}

// An instance from before the startup id reads the frames of the first two versions
// only: the launch is handed over again without the startup id, keeping its id.
TEST(SingleInstance, AnOlderInstanceTakesTheLaunchWithoutItsStartupID) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const int listener = qgtest::listenAt(f.channel.socket);
    ASSERT_GE(listener, 0);
    OlderInstance older(listener, 2);
    const ForwardedLaunch launch{"/", {"https://example.org/"}, "id7", "", "app-9-box-quillgate-0_TIME1"};
    std::string error;
    EXPECT_EQ(qgtest::handOver(f.channel, launch, f.dir / "inbox.json", qgtest::patience, &error),
              SingleInstance::HandOverResult::taken)
        << error;
    older.join();
    close(listener);
    EXPECT_EQ(older.versions, (std::vector<int>{3, 2}));
    EXPECT_EQ(older.taken, (ForwardedLaunch{"/", {"https://example.org/"}, "id7", ""}));
}

// An instance that ends before it answers while the next one holds the lock: the launch
// goes to the next one with its id, marked as handed over again, a few times at most.
TEST(SingleInstance, ALaunchAnInstanceLeftUnansweredGoesToTheNextMarkedAsHandedOverAgain) {
    for (const int unanswered : {1, SingleInstance::maxHandOvers + 1}) {
        PreparedChannel f;
        ASSERT_TRUE(f.prepared);
        auto lock = SingleInstance::tryLock(f.channel);  // the instance after it
        ASSERT_TRUE(lock.held());
        int listener = qgtest::listenAt(f.channel.socket);
        ASSERT_GE(listener, 0);
        std::vector<ForwardedLaunch> frames;
        std::thread instances([&] {
            for (int connection = 0; connection <= unanswered; ++connection) {
                pollfd waiting{listener, POLLIN, 0};
                if (poll(&waiting, 1, 2000) != 1) return;
                int fd = accept(listener, nullptr, nullptr);
                const HandOff::FrameReader reader = readFrame(fd);
                frames.push_back(reader.launch());
                if (connection == unanswered) send(fd, &HandOff::accepted, 1, MSG_NOSIGNAL);
                close(fd);
            }
        });
        const ForwardedLaunch launch{"/", {"https://example.org/"}, "id7"};
        std::string error;
        const auto result = qgtest::handOver(f.channel, launch, f.dir / "inbox.json", qgtest::patience, &error);
        instances.join();
        close(listener);
        lock.release();
        ASSERT_EQ(frames.size(), size_t(std::min(unanswered, SingleInstance::maxHandOvers) + 1));
        EXPECT_FALSE(frames.front().again);
        for (size_t i = 1; i < frames.size(); ++i) {
            EXPECT_TRUE(frames[i].again);
            EXPECT_EQ(frames[i].id, "id7");
        }
        if (unanswered <= SingleInstance::maxHandOvers) {
            EXPECT_EQ(result, SingleInstance::HandOverResult::taken) << error;
        } else {
            EXPECT_EQ(result, SingleInstance::HandOverResult::failed);
            EXPECT_EQ(error, "the running instance closed the connection");
        }
    }
}

// An instance that ends with the launch unread (killed as it was taken, its connection
// still in its queue) resets the connection: it cannot have kept the launch, which goes to
// the next one as a new launch, not marked as handed over again (that one would wait for
// the whole log to learn which of its links an earlier instance opened).
TEST(SingleInstance, ALaunchAnInstanceEndedWithUnreadGoesToTheNextAsANewOne) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    auto lock = SingleInstance::tryLock(f.channel);  // the instance after it
    ASSERT_TRUE(lock.held());
    int listener = qgtest::listenAt(f.channel.socket);
    ASSERT_GE(listener, 0);
    std::vector<ForwardedLaunch> frames;
    std::thread instances([&] {
        for (int connection = 0; connection < 2; ++connection) {
            pollfd waiting{listener, POLLIN, 0};
            if (poll(&waiting, 1, 2000) != 1) return;
            int fd = accept(listener, nullptr, nullptr);
            if (connection == 0) {
                // Ended before it read the launch: the connection is reset.
                pollfd sent{fd, POLLIN, 0};
                poll(&sent, 1, 2000);
                close(fd);
                continue;
            }
            const HandOff::FrameReader reader = readFrame(fd);
            frames.push_back(reader.launch());
            send(fd, &HandOff::accepted, 1, MSG_NOSIGNAL);
            close(fd);
        }
    });
    const ForwardedLaunch launch{"/", {"https://example.org/"}, "id7"};
    std::string error;
    const auto result = qgtest::handOver(f.channel, launch, f.dir / "inbox.json", qgtest::patience, &error);
    instances.join();
    close(listener);
    lock.release();
    EXPECT_EQ(result, SingleInstance::HandOverResult::taken) << error;
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].again);
    EXPECT_EQ(frames[0].id, "id7");
}

// An instance of an earlier version refuses the frames of later ones as no launch: the
// launch goes again in each older version, without what that one cannot carry, until it
// is taken.
TEST(HandOffClient, AnOlderInstanceTakesTheLaunchInTheLatestVersionItReads) {
    const ForwardedLaunch launch{"/",          {"https://example.org/"},      "id7",
                                 "sway-token", "app-9-box-quillgate-0_TIME1", true};
    for (int newest = 1; newest <= int(HandOff::newest); ++newest) {
        SCOPED_TRACE(newest);
        PreparedChannel f;
        ASSERT_TRUE(f.prepared);
        auto lock = SingleInstance::tryLock(f.channel);
        ASSERT_TRUE(lock.held());
        const int listener = qgtest::listenAt(f.channel.socket);
        ASSERT_GE(listener, 0);
        OlderInstance older(listener, newest);
        std::string error;
        EXPECT_EQ(qgtest::handOver(f.channel, launch, f.dir / "inbox.json", qgtest::patience, &error),
                  SingleInstance::HandOverResult::taken)
            << error;
        older.join();
        close(listener);
        lock.release();
        std::vector<int> tried;
        for (int version = int(HandOff::newest); version >= newest; --version) tried.push_back(version);
        EXPECT_EQ(older.versions, tried);
        EXPECT_EQ(older.taken, HandOff::carriedBy(launch, HandOff::Version(newest)));
    }
}
