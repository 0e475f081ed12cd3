#include "Input/InstanceStart.hpp"
#include "Intake/HandOffServer.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

using namespace qg;
using qgtest::TempDir;
using ::testing::HasSubstr;

namespace {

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

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

int connectTo(const std::filesystem::path& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = addressOf(path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the peer sends until it closes.
std::string answerOf(int fd) {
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
                [this](const std::string& problem, int) {
                    std::lock_guard lock(mutex);
                    failures.push_back(problem);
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

}  // namespace

TEST(SingleInstance, ChannelIsPrivateAndPerDataFolder) {
    TempDir dir;
    RuntimeDir runtime(&dir.path);
    auto a = InstanceChannel::forDataFolder("/data/one"), b = InstanceChannel::forDataFolder("/data/one/");
    auto c = InstanceChannel::forDataFolder("/data/two");
    EXPECT_EQ(a.socket, b.socket);
    EXPECT_NE(a.socket, c.socket);
    EXPECT_EQ(a.folder, dir / "quillgate");

    std::filesystem::create_directory(a.folder);
    chmod(a.folder.c_str(), 0755);
    ASSERT_TRUE(a.prepare());
    EXPECT_EQ(std::filesystem::status(a.folder).permissions(), std::filesystem::perms::owner_all);

    // A link in place of the folder is not used.
    std::filesystem::remove(a.folder);
    std::filesystem::create_directory_symlink(dir.path, a.folder);
    std::string error;
    EXPECT_FALSE(a.prepare(&error));
    EXPECT_THAT(error, HasSubstr("not a folder"));
}

TEST(SingleInstance, WithoutARuntimeFolderTheChannelIsInTheDataFolder) {
    TempDir dir;
    RuntimeDir runtime(nullptr);
    const auto data = dir / "home" / "quillgate";
    auto channel = InstanceChannel::forDataFolder(data);
    EXPECT_EQ(channel.folder.parent_path(), data);
    ASSERT_TRUE(channel.prepare());
    EXPECT_EQ(std::filesystem::status(data).permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(channel.folder).permissions(), std::filesystem::perms::owner_all);
    int lock = SingleInstance::tryLock(channel);
    EXPECT_GE(lock, 0);
    close(lock);

    // What is in the folder's place is checked as anywhere: a link, another user's folder.
    std::filesystem::remove_all(channel.folder);
    std::filesystem::create_directory_symlink(dir.path, channel.folder);
    std::string error;
    EXPECT_FALSE(channel.prepare(&error));
    EXPECT_THAT(error, HasSubstr("not a folder"));
    if (getuid() == 0) {
        std::filesystem::remove(channel.folder);
        std::filesystem::create_directory(channel.folder);
        ASSERT_EQ(chown(channel.folder.c_str(), 4321, 4321), 0);
        EXPECT_FALSE(channel.prepare(&error));
        EXPECT_THAT(error, HasSubstr("belongs to another user"));
    }
}

// A new instance takes over only the channel's own lock, held, and a socket listening at
// the channel's path: anything else it is handed is refused.
TEST(InstanceStart, OnlyTheHeldLockAndTheChannelsListenerAreAdopted) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const int lock = SingleInstance::tryLock(f.channel);
    const int listener = SingleInstance::openListener(f.channel);
    ASSERT_GE(lock, 0);
    ASSERT_GE(listener, 0);
    const int unheld = ::open(f.channel.lock.c_str(), O_RDWR | O_CLOEXEC);  // the same file, not the lock's holder
    const int otherFile = ::open((f.dir / "other").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int unbound = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    PreparedChannel elsewhere;
    const int otherLock = SingleInstance::tryLock(elsewhere.channel);
    const int otherListener = SingleInstance::openListener(elsewhere.channel);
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
                                              text(lock, otherListener)};
    for (const auto& handles : refused) {
        std::string error;
        EXPECT_FALSE(InstanceStart::adopt(f.channel, handles, &error)) << handles;
        EXPECT_FALSE(error.empty()) << handles;
    }

    for (int fd : {lock, listener}) ::fcntl(fd, F_SETFD, 0);
    const auto adopted = InstanceStart::adopt(f.channel, InstanceStart::handlesText({lock, listener}), nullptr);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->lock, lock);
    EXPECT_EQ(adopted->listener, listener);
    for (int fd : {lock, listener}) EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(SingleInstance::tryLock(f.channel), -1);  // still held
    EXPECT_GE(connectTo(f.channel.socket), 0);          // still listening
    for (int fd : {lock, listener, unheld, otherFile, unbound, otherLock, otherListener}) ::close(fd);
}

TEST(HandOffServer, SecondProcessHandsItsLaunchToTheFirst) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const auto& channel = f.channel;

    int lock = SingleInstance::tryLock(channel);
    ASSERT_GE(lock, 0);
    EXPECT_EQ(SingleInstance::tryLock(channel), -1);  // held: the next process forwards instead

    // Nobody listens yet: forwarding gives up after its time limit.
    std::string error;
    EXPECT_FALSE(SingleInstance::forward(channel, {"/", {"x"}}, std::chrono::milliseconds(50), &error));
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
    std::thread client([&] { answered = SingleInstance::forward(channel, launch, qgtest::patience) ? 1 : 0; });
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
    ASSERT_TRUE(SingleInstance::forward(channel, {"/", {}}, qgtest::patience));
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
    ASSERT_TRUE(SingleInstance::forward(channel, launch, qgtest::patience));
    inbox->remove({inbox->entries()[0].id});
    ASSERT_TRUE(SingleInstance::forward(channel, launch, qgtest::patience));
    // A launch from a process older than ids gets one of its own.
    ASSERT_TRUE(SingleInstance::forward(channel, {"/", {"https://example.org/z"}}, qgtest::patience));
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 3; }));
    received = events.receivedNow();
    EXPECT_EQ(received[2].launch.arguments, std::vector<std::string>{"https://example.org/z"});
    EXPECT_FALSE(received[2].launch.id.empty());
    ASSERT_EQ(inbox->entries().size(), 1u);
    EXPECT_EQ(inbox->entries()[0].launch.id, received[2].launch.id);
    close(lock);
}

// The inbox is a safety net: a launch it cannot keep (a full or read-only disk) is taken
// all the same, and the failure is told once until the inbox works again.
TEST(HandOffServer, ALaunchTheInboxCannotKeepIsTakenAllTheSame) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const auto data = f.dir / "data";
    auto inbox = std::make_shared<LaunchInbox>(data / "inbox.json");
    Events events;
    HandOffServer server(f.channel, inbox, {}, events.hooks());
    ASSERT_TRUE(server.listen());
    auto ids = [&] {
        std::vector<uint64_t> ids;
        for (const auto& launch : events.receivedNow()) ids.push_back(launch.inboxID);
        return ids;
    };
    auto forward = [&](const std::string& link) {
        return SingleInstance::forward(f.channel, {"/", {link}}, qgtest::patience);
    };
    // A file where the data folder should be: the inbox cannot be written.
    std::filesystem::remove_all(data);
    qgtest::writeFile(data, "in the way");
    EXPECT_TRUE(forward("https://example.org/1"));
    EXPECT_TRUE(forward("https://example.org/2"));
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 2 && events.failures.size() == 1; }));
    EXPECT_EQ(ids(), (std::vector<uint64_t>{0, 0}));
    EXPECT_THAT(events.failures[0], HasSubstr(data.string()));

    std::filesystem::remove(data);
    EXPECT_TRUE(forward("https://example.org/3"));
    // Nor when it is a link that leads to itself.
    std::filesystem::remove(data / "inbox.json");
    std::filesystem::create_symlink("inbox.json", data / "inbox.json");
    EXPECT_TRUE(forward("https://example.org/4"));
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 4 && events.failures.size() == 2; }));
    EXPECT_NE(ids()[2], 0u);
    EXPECT_EQ(ids()[3], 0u);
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
    EXPECT_TRUE(SingleInstance::forward(channel, {"/", {"https://example.org/"}}, qgtest::patience));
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
        EXPECT_TRUE(SingleInstance::forward(f.channel, launch, qgtest::patience, &error)) << error;
        EXPECT_TRUE(events.waitUntil([&] { return !events.received.empty(); }));
        const auto received = events.receivedNow();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].launch, launch);
        for (int fd : idle) close(fd);
    }
}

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
    EXPECT_FALSE(SingleInstance::forward(channel, {"/", {"https://example.org/"}}, qgtest::patience, &error, instance));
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
    EXPECT_FALSE(
        SingleInstance::forward(channel, {"/", {"https://example.org/"}}, std::chrono::milliseconds(100), &error));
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
        answered =
            SingleInstance::forward(channel, {"/", {"https://example.org/"}}, std::chrono::milliseconds(100)) ? 1 : 0;
    });
    EXPECT_TRUE(qgtest::waitUntil([&] { return answered >= 0; }));
    close(listener);  // lets a client stuck in connect() go
    client.join();
    EXPECT_EQ(answered, 0);
    for (int fd : queued) close(fd);
}
