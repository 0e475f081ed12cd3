#include "HandOff/HandOffClient.hpp"
#include "HandOff/HandOffServer.hpp"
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
using qgtest::answerOf;
using qgtest::connectTo;
using qgtest::Events;
using qgtest::PreparedChannel;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(HandOffServer, SecondProcessHandsItsLaunchToTheFirst) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const auto& channel = f.channel;

    auto lock = SingleInstance::tryLock(channel);
    ASSERT_TRUE(lock.held());
    EXPECT_FALSE(SingleInstance::tryLock(channel).held());  // held: the next process forwards instead

    // Nobody listens yet: forwarding gives up after its time limit.
    std::string error;
    EXPECT_FALSE(qgtest::forward(channel, {"/", {"x"}}, std::chrono::milliseconds(50), &error));
    EXPECT_THAT(error, HasSubstr("cannot reach"));

    auto inbox = std::make_shared<LaunchInbox>(f.dir / "data" / "inbox.json");
    Events events;
    size_t inInboxOnArrival = 0;
    // Each launch is announced before it is received, under the number it arrives with.
    events.onReceived = [&](const HandOffServer::Received& launch) {
        inInboxOnArrival = inbox->entries().size();
        EXPECT_EQ(events.announced.empty() ? 0 : events.announced.back(), launch.arrival);
    };
    HandOffServer server(channel, inbox, {}, events.hooks());
    ASSERT_TRUE(server.listen());

    ForwardedLaunch launch{"/tmp", {"https://example.org/y", "quillgate://settings"}, "launch-1"};
    std::atomic<int> answered{-1};
    std::thread client([&] { answered = qgtest::forward(channel, launch, qgtest::patience) ? 1 : 0; });
    client.join();
    EXPECT_EQ(answered, 1);
    ASSERT_TRUE(events.waitUntil([&] { return !events.received.empty(); }));
    auto received = events.receivedNow();
    EXPECT_EQ(received[0].launch, launch);
    {
        std::lock_guard lock(events.mutex);
        ASSERT_EQ(inInboxOnArrival, 1u);  // kept before it was acknowledged
    }
    EXPECT_EQ(inbox->entries()[0].id, received[0].inboxID);
    EXPECT_EQ(inbox->entries()[0].launch, launch);

    // A launch without links (a reopen) has nothing to keep.
    ASSERT_TRUE(qgtest::forward(channel, {"/", {}}, qgtest::patience));
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 2; }));
    received = events.receivedNow();
    EXPECT_EQ(received[1].inboxID, 0u);
    EXPECT_EQ(received[1].arrival, 2u);

    // A client that sends garbage, or too many links, is refused with the reason and nothing is received.
    struct Case {
        std::string bytes;
        std::string reason;
    };
    std::string many = "quillgate-launch-1" + std::string(1, '\0') + "/" + std::string(1, '\0');
    for (int i = 0; i < 101; ++i) many += "https://example.org/" + std::string(1, '\0');
    const std::vector<Case> cases = {
        {std::string("\0\0\0\5hello", 9), "not a launch"},
        {std::string(1, '\0') + static_cast<char>(many.size() >> 16) + static_cast<char>((many.size() >> 8) & 0xff) +
             static_cast<char>(many.size() & 0xff) + many,
         "too many links: 101 given"},
    };
    for (const auto& c : cases) {
        int fd = connectTo(channel.socket);
        ASSERT_GE(fd, 0);
        send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
        auto answer = answerOf(fd);
        close(fd);
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(answer[0], HandOff::refused);
        EXPECT_THAT(answer, HasSubstr(c.reason));
    }
    EXPECT_EQ(events.receivedNow().size(), 2u);
    EXPECT_EQ(inbox->entries().size(), 1u);

    // The same launch handed over again (its process got no answer from an instance
    // that stopped after keeping it) is acknowledged and not taken twice, also once it
    // has left the inbox.
    ASSERT_TRUE(qgtest::forward(channel, launch, qgtest::patience));
    inbox->remove({inbox->entries()[0].id});
    ASSERT_TRUE(qgtest::forward(channel, launch, qgtest::patience));
    // Another launch that reuses the id, handed over again or not, is refused: taken as the
    // same, its links would be lost.
    for (const bool again : {false, true}) {
        ForwardedLaunch other = launch;
        other.arguments.push_back("https://example.org/other");
        other.again = again;
        std::string error;
        EXPECT_FALSE(qgtest::forward(channel, other, qgtest::patience, &error));
        EXPECT_THAT(error, HasSubstr("was taken already"));
    }
    // A launch from a process older than ids gets one of its own.
    ASSERT_TRUE(qgtest::forward(channel, {"/", {"https://example.org/z"}}, qgtest::patience));
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 3; }));
    received = events.receivedNow();
    EXPECT_EQ(received[2].launch.arguments, std::vector<std::string>{"https://example.org/z"});
    EXPECT_FALSE(received[2].launch.id.empty());
    ASSERT_EQ(inbox->entries().size(), 1u);
    EXPECT_EQ(inbox->entries()[0].launch.id, received[2].launch.id);
    lock.release();
}

// An acknowledged launch is kept across a crash: one the inbox file cannot keep (a full or
// read-only disk) goes to the inbox's spare file, and is taken; the failure is told once
// until the inbox works again.
TEST(HandOffServer, ALaunchTheInboxFileCannotKeepIsKeptInItsSpareFile) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const auto data = f.dir / "data";
    const auto spare = f.channel.besideSocket(".inbox");
    auto inbox = std::make_shared<LaunchInbox>(data / "inbox.json", spare);
    Events events;
    HandOffServer server(f.channel, inbox, {}, events.hooks());
    ASSERT_TRUE(server.listen());
    auto ids = [&] {
        std::vector<uint64_t> ids;
        for (const auto& launch : events.receivedNow()) ids.push_back(launch.inboxID);
        return ids;
    };
    auto forward = [&](const std::string& link) { return qgtest::forward(f.channel, {"/", {link}}, qgtest::patience); };
    // A file where the data folder should be: the inbox file cannot be written.
    std::filesystem::remove_all(data);
    qgtest::writeFile(data, "in the way");
    EXPECT_TRUE(forward("https://example.org/1"));
    EXPECT_TRUE(forward("https://example.org/2"));
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 2 && events.failures.size() == 1; }));
    EXPECT_NE(ids()[0], 0u);
    EXPECT_NE(ids()[1], 0u);
    EXPECT_THAT(events.failures[0], StartsWith("kept: "));
    EXPECT_THAT(events.failures[0], HasSubstr(data.string()));
    EXPECT_TRUE(LaunchInbox::fileHolds(spare, events.receivedNow()[1].launch.id));
    // A start after a kill hands them over again.
    EXPECT_EQ(LaunchInbox(data / "inbox.json", spare).entries().size(), 2u);

    std::filesystem::remove(data);
    EXPECT_TRUE(forward("https://example.org/3"));
    // A link that leads to itself holds nothing: it is replaced, and the launch kept.
    std::filesystem::remove(data / "inbox.json");
    std::filesystem::create_symlink("inbox.json", data / "inbox.json");
    EXPECT_TRUE(forward("https://example.org/4"));
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 4; }));
    EXPECT_NE(ids()[2], 0u);
    EXPECT_NE(ids()[3], 0u);
    EXPECT_EQ(events.failures.size(), 1u);
    EXPECT_FALSE(std::filesystem::is_symlink(data / "inbox.json"));
    // Once they leave, the spare file goes.
    inbox->remove(ids());
    EXPECT_FALSE(std::filesystem::exists(spare));
}

// A launch that neither the inbox file nor its spare file can keep is refused, never
// acknowledged: its process says why and fails. Told once until the inbox works again.
TEST(HandOffServer, ALaunchThatCannotBeKeptIsRefused) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const auto data = f.dir / "data";
    auto inbox = std::make_shared<LaunchInbox>(data / "inbox.json", f.dir / "in-the-way" / "spare.inbox");
    qgtest::writeFile(f.dir / "in-the-way", "a file, not a folder");
    Events events;
    HandOffServer server(f.channel, inbox, {}, events.hooks());
    ASSERT_TRUE(server.listen());
    std::filesystem::remove_all(data);
    qgtest::writeFile(data, "in the way");
    for (const std::string link : {"https://example.org/1", "https://example.org/2"}) {
        std::string error;
        const ForwardedLaunch launch{"/", {link}, HandOff::newID()};
        EXPECT_FALSE(qgtest::forward(f.channel, launch, qgtest::patience, &error));
        EXPECT_THAT(error, HasSubstr("cannot be kept across a crash"));
        EXPECT_THAT(error, HasSubstr(data.string()));
        EXPECT_EQ(HandOff::codeOf(error.substr(error.find("the links cannot"))), HandOff::Refusal::notKept);
    }
    ASSERT_TRUE(events.waitUntil([&] { return events.failures.size() == 1; }));
    EXPECT_THAT(events.failures[0], StartsWith("refused: "));
    EXPECT_TRUE(events.receivedNow().empty());
    EXPECT_TRUE(inbox->entries().empty());
    // Once the folder takes files again, the same launch is taken.
    std::filesystem::remove(data);
    const ForwardedLaunch launch{"/", {"https://example.org/3"}, HandOff::newID()};
    EXPECT_TRUE(qgtest::forward(f.channel, launch, qgtest::patience));
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 1; }));
}

TEST(HandOffServer, ConnectionsThatSayNothingAreClosed) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const auto& channel = f.channel;
    // Idle for a second: long past what a busy machine takes between connecting and
    // speaking, so the launch forwarded last is not taken for one that says nothing.
    HandOffServer server(channel, nullptr, {std::chrono::seconds(1), 2}, {});
    ASSERT_TRUE(server.listen());
    int idle[3];
    for (int& fd : idle) fd = connectTo(channel.socket);
    // The third waits in the queue until one of the first two is closed, then is closed too.
    for (int fd : idle) {
        EXPECT_EQ(answerOf(fd), "");
        close(fd);
    }
    EXPECT_TRUE(qgtest::forward(channel, {"/", {"https://example.org/"}}, qgtest::patience));
}

// Many connections of this user that say nothing (kept open here for good) never keep
// a launch from being taken: with the held connections a share of the files, and
// with a table far smaller than the connections, the silent ones making room.
TEST(HandOffServer, ALaunchIsTakenWhileManySilentConnectionsAreOpen) {
    // The idle connections and their other ends: more than a default file limit of 1024 allows.
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 2048 && files.rlim_max >= 2048) {
        files.rlim_cur = 2048;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    for (size_t table : {size_t(0), size_t(16)}) {
        SCOPED_TRACE(table);
        PreparedChannel f;
        ASSERT_TRUE(f.prepared);
        Events events;
        HandOffServer server(f.channel, nullptr, {std::chrono::hours(1), table}, events.hooks());
        ASSERT_TRUE(server.listen());
        std::vector<int> idle;
        for (int i = 0; i < 600; ++i) {
            int fd = connectTo(f.channel.socket);
            ASSERT_GE(fd, 0) << i;
            idle.push_back(fd);
        }
        const ForwardedLaunch launch{"/", {"https://example.org/after-the-flood"}, "after-the-flood"};
        std::string error;
        EXPECT_TRUE(qgtest::forward(f.channel, launch, qgtest::patience, &error)) << error;
        EXPECT_TRUE(events.waitUntil([&] { return !events.received.empty(); }));
        const auto received = events.receivedNow();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].launch, launch);
        for (int fd : idle) close(fd);
    }
}

// Stalled frames hold at most what the limit allows, the ones held longest giving way,
// and a frame that is sent forever is cut off; a launch is taken all the while.
TEST(HandOffServer, StalledFramesAreBoundedInSizeAndTime) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    Events events;
    const HandOffServer::Limits limits{
        .idle = std::chrono::hours(1), .connections = 0, .whole = std::chrono::hours(1), .buffered = 512 << 10};
    HandOffServer server(f.channel, nullptr, limits, events.hooks());
    ASSERT_TRUE(server.listen());
    // Each announces a frame of the largest size and sends what its socket takes of it.
    const std::string header = {0x00, 0x10, 0x00, 0x00};
    const std::string part(128 << 10, 'x');
    std::vector<int> stalled;
    for (int i = 0; i < 8; ++i) {
        int fd = connectTo(f.channel.socket);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, header.data(), header.size(), MSG_NOSIGNAL), 4);
        ASSERT_GT(send(fd, part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT), 0);
        stalled.push_back(fd);
    }
    const ForwardedLaunch launch{"/", {"https://example.org/past-the-stalled"}, "past-the-stalled"};
    std::string error;
    EXPECT_TRUE(qgtest::forward(f.channel, launch, qgtest::patience, &error)) << error;
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 1; }));
    auto closedByServer = [](int fd) {
        char byte;
        return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    };
    EXPECT_TRUE(qgtest::waitUntil([&] { return closedByServer(stalled.front()); }));
    EXPECT_FALSE(closedByServer(stalled.back()));
    for (int fd : stalled) close(fd);

    // Sending a byte now and then does not keep a frame open past its time.
    HandOffServer::Limits brief = limits;
    brief.whole = std::chrono::milliseconds(200);
    PreparedChannel g;
    ASSERT_TRUE(g.prepared);
    HandOffServer impatient(g.channel, nullptr, brief, {});
    ASSERT_TRUE(impatient.listen());
    int trickle = connectTo(g.channel.socket);
    ASSERT_GE(trickle, 0);
    ASSERT_EQ(send(trickle, header.data(), header.size(), MSG_NOSIGNAL), 4);
    EXPECT_TRUE(qgtest::waitUntil([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return send(trickle, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EPIPE;
    }));
    close(trickle);
}
