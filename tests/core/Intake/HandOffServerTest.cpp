#include "Input/InstanceStart.hpp"
#include "Intake/HandOffServer.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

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

// Reads one launch's frame from a connection, as an instance does (the reader's state says
// whether it came whole).
HandOff::FrameReader readFrame(int connection) {
    HandOff::FrameReader reader;
    char buffer[4096];
    ssize_t n;
    while (reader.state() == HandOff::FrameReader::State::reading &&
           (n = recv(connection, buffer, std::min(sizeof(buffer), reader.wanted()), 0)) > 0)
        reader.feed(std::string_view(buffer, size_t(n)));
    return reader;
}

}  // namespace

TEST(SingleInstance, ChannelIsPrivateAndPerDataFolder) {
    TempDir dir;
    RuntimeDir runtime(&dir.path);
    auto a = InstanceChannel::forDataFolder(dir / "data" / "one");
    auto b = InstanceChannel::forDataFolder((dir / "data" / "one").string() + "/");
    auto c = InstanceChannel::forDataFolder(dir / "data" / "two");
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

// A lock file in the data folder that turned unwritable (an immutable folder) is locked
// through all the same: the lock beside the socket would pass over the instance holding it.
TEST(SingleInstance, AnUnwritableLockFileInTheDataFolderIsStillTheLock) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    auto held = SingleInstance::tryLock(f.channel);
    ASSERT_TRUE(held.held());
    // Read-only for anyone, and immutable where the file system and the user's rights allow.
    ::chmod(f.channel.lock.c_str(), 0400);
    const int attributes = ::open(f.channel.lock.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool immutable = ::ioctl(attributes, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (flags |= FS_IMMUTABLE_FL, ::ioctl(attributes, FS_IOC_SETFLAGS, &flags) == 0);
    auto undo = [&] {
        flags &= ~FS_IMMUTABLE_FL;
        if (immutable) ::ioctl(attributes, FS_IOC_SETFLAGS, &flags);
        ::close(attributes);
    };
    const int writable = ::open(f.channel.lock.c_str(), O_RDWR | O_CLOEXEC);
    if (writable >= 0) {
        ::close(writable);
        undo();
        held.release();
        GTEST_SKIP() << "the lock file cannot be made unwritable here";
    }
    EXPECT_FALSE(SingleInstance::tryLock(f.channel).held());
    EXPECT_TRUE(SingleInstance::isRunning(f.channel));
    held.release();
    auto next = SingleInstance::tryLock(f.channel);
    EXPECT_TRUE(next.held());
    EXPECT_FALSE(SingleInstance::tryLock(f.channel).held());
    next.release();
    undo();
}

// The data folder's channel as a session with a runtime folder and one without see it.
struct TwoSessions {
    TempDir dir;
    std::filesystem::path runtime = dir / "run";
    InstanceChannel withRuntime = made(&runtime);
    InstanceChannel without = made(nullptr);

    InstanceChannel made(const std::filesystem::path* folder) {
        std::filesystem::create_directories(runtime);
        RuntimeDir session(folder);
        auto channel = InstanceChannel::forDataFolder(dir / "data");
        EXPECT_TRUE(channel.prepare());
        return channel;
    }
};

// Whatever is at the lock file's place that is not a regular file, one process of all
// sessions holds the folder: it is replaced by a regular file (a folder is kept aside),
// and what a link there leads to is left alone.
TEST(SingleInstance, WhatIsNotARegularFileAtTheLocksPlaceIsReplacedByOne) {
    const std::vector<std::string> kinds = {"named pipe", "folder", "link elsewhere", "link to another folder's lock",
                                            "link loop"};
    for (const auto& kind : kinds) {
        TwoSessions f;
        const auto& lock = f.withRuntime.lock;
        PreparedChannel other;
        auto otherHeld = SingleInstance::tryLock(other.channel);
        ASSERT_TRUE(otherHeld.held());
        const auto elsewhere = f.dir.write("elsewhere", "kept");
        if (kind == "named pipe") {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        }
        if (kind == "folder") f.dir.write("data/instance.lock/inside", "kept");
        if (kind == "link elsewhere") std::filesystem::create_symlink(elsewhere, lock);
        if (kind == "link to another folder's lock") std::filesystem::create_symlink(other.channel.lock, lock);
        if (kind == "link loop") std::filesystem::create_symlink("instance.lock", lock);

        for (auto* first : {&f.withRuntime, &f.without}) {
            const auto* second = first == &f.withRuntime ? &f.without : &f.withRuntime;
            auto held = SingleInstance::tryLock(*first);
            ASSERT_TRUE(held.held()) << kind;
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(lock))) << kind;
            EXPECT_FALSE(SingleInstance::tryLock(*second).held()) << kind;
            EXPECT_TRUE(SingleInstance::isRunning(*second)) << kind;
            SingleInstance::recordOwner(held.file, *first);
            EXPECT_EQ(second->listeningSocket(), first->socket) << kind;
            held.release();
        }
        EXPECT_EQ(qgtest::readFile(elsewhere), "kept") << kind;
        EXPECT_TRUE(std::filesystem::exists(other.channel.lock)) << kind;
        EXPECT_TRUE(SingleInstance::isRunning(other.channel)) << kind;
        if (kind == "folder") {
            EXPECT_EQ(qgtest::readFile(f.dir / "data/instance.lock.corrupt/inside"), "kept");
        }
        otherHeld.release();
    }
}

// The lock file removed, replaced or emptied while the instance runs: no launch of any
// session becomes a second instance meanwhile, and the instance makes the file again.
TEST(SingleInstance, TheInstanceTakesBackALockFileThatWentOrWasReplaced) {
    TwoSessions f;
    const auto& lock = f.withRuntime.lock;
    auto held = SingleInstance::tryLock(f.withRuntime);
    ASSERT_TRUE(held.held());
    SingleInstance::recordOwner(held.file, f.withRuntime);
    const std::vector<std::function<void()>> changes = {
        [&] { std::filesystem::remove(lock); },
        [&] {
            std::filesystem::remove(lock);
            qgtest::writeFile(lock, "");
        },
        [&] { std::filesystem::resize_file(lock, 0); },
        [&] {
            std::filesystem::remove(lock);
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        EXPECT_FALSE(SingleInstance::tryLock(f.without).held()) << i;
        EXPECT_TRUE(SingleInstance::isRunning(f.without)) << i;
        std::string said;
        SingleInstance::keep(held, f.withRuntime, &said);
        EXPECT_EQ(f.without.listeningSocket(), f.withRuntime.socket) << i;
        EXPECT_FALSE(SingleInstance::keep(held, f.withRuntime)) << i;  // nothing more to do
    }
    held.release();
    EXPECT_TRUE(SingleInstance::tryLock(f.without).held());
}

// A data folder that cannot be written at the start (immutable, where the file system and
// the user's rights allow) and can later: the instance that holds it keeps it, and takes
// the lock file once it can be made, where every session finds it.
TEST(SingleInstance, AFolderReadOnlyAtTheStartKeepsItsInstanceOnceWritable) {
    TwoSessions f;
    const int attributes = ::open(f.withRuntime.dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    const bool immutable = ::ioctl(attributes, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (flags |= FS_IMMUTABLE_FL, ::ioctl(attributes, FS_IOC_SETFLAGS, &flags) == 0);
    flags &= ~FS_IMMUTABLE_FL;
    if (!immutable) {
        ::close(attributes);
        GTEST_SKIP() << "the data folder cannot be made immutable here";
    }
    auto held = SingleInstance::tryLock(f.withRuntime);
    ASSERT_TRUE(held.held());
    EXPECT_FALSE(std::filesystem::exists(f.withRuntime.lock));
    EXPECT_FALSE(SingleInstance::keep(held, f.withRuntime));  // not yet
    ::ioctl(attributes, FS_IOC_SETFLAGS, &flags);
    ::close(attributes);
    for (auto* later : {&f.withRuntime, &f.without}) {
        EXPECT_FALSE(SingleInstance::tryLock(*later).held());
        EXPECT_TRUE(SingleInstance::isRunning(*later));
    }
    std::string said;
    EXPECT_TRUE(SingleInstance::keep(held, f.withRuntime, &said));
    EXPECT_THAT(said, HasSubstr("could be made again"));
    EXPECT_EQ(f.without.listeningSocket(), f.withRuntime.socket);
    held.release();
    EXPECT_TRUE(SingleInstance::tryLock(f.without).held());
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
    auto lock = SingleInstance::tryLock(channel);
    EXPECT_TRUE(lock.held());
    lock.release();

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

// One instance per data folder, whatever session and name it is reached from: named
// through a link in a session with a runtime folder and by its real path in one
// without, both lock the same file, and the later launch finds the socket the lock
// file names.
TEST(SingleInstance, ADataFolderHasOneInstanceFromAnySessionAndName) {
    TempDir dir;
    std::filesystem::create_directories(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "named");
    const auto runtime = dir / "run";
    std::filesystem::create_directory(runtime);
    InstanceChannel first, second;
    {
        RuntimeDir session(&runtime);
        first = InstanceChannel::forDataFolder(dir / "named" / ".");
    }
    {
        RuntimeDir none(nullptr);
        second = InstanceChannel::forDataFolder(dir / "real");
    }
    ASSERT_TRUE(first.prepare());
    ASSERT_TRUE(second.prepare());
    EXPECT_EQ(first.lock, second.lock);
    EXPECT_EQ(first.lock.parent_path(), std::filesystem::canonical(dir / "real"));
    EXPECT_NE(first.socket, second.socket);
    EXPECT_EQ(first.socket.filename(), second.socket.filename());

    // Nothing holds the lock yet: each looks where it would listen itself.
    EXPECT_EQ(second.listeningSocket(), second.socket);
    auto lock = SingleInstance::tryLock(first);
    ASSERT_TRUE(lock.held());
    EXPECT_FALSE(SingleInstance::tryLock(second).held());
    EXPECT_TRUE(SingleInstance::isRunning(second));
    EXPECT_EQ(second.listeningSocket(), second.socket);  // still starting
    SingleInstance::recordOwner(lock.file, first);
    EXPECT_EQ(second.listeningSocket(), first.socket);

    Events events;
    HandOffServer server(first, nullptr, {}, events.hooks());
    ASSERT_TRUE(server.listen());
    const ForwardedLaunch launch{"/", {"https://example.org/other-session"}, "other-session"};
    std::string error;
    EXPECT_TRUE(SingleInstance::forward(second, launch, qgtest::patience, &error)) << error;
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 1; }));
    EXPECT_EQ(events.receivedNow()[0].launch, launch);
    lock.release();
}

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

TEST(HandOffServer, SecondProcessHandsItsLaunchToTheFirst) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    const auto& channel = f.channel;

    auto lock = SingleInstance::tryLock(channel);
    ASSERT_TRUE(lock.held());
    EXPECT_FALSE(SingleInstance::tryLock(channel).held());  // held: the next process forwards instead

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
    // Another launch that reuses the id, handed over again or not, is refused: taken as the
    // same, its links would be lost.
    for (const bool again : {false, true}) {
        ForwardedLaunch other = launch;
        other.arguments.push_back("https://example.org/other");
        other.again = again;
        std::string error;
        EXPECT_FALSE(SingleInstance::forward(channel, other, qgtest::patience, &error));
        EXPECT_THAT(error, HasSubstr("was taken already"));
    }
    // A launch from a process older than ids gets one of its own.
    ASSERT_TRUE(SingleInstance::forward(channel, {"/", {"https://example.org/z"}}, qgtest::patience));
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 3; }));
    received = events.receivedNow();
    EXPECT_EQ(received[2].launch.arguments, std::vector<std::string>{"https://example.org/z"});
    EXPECT_FALSE(received[2].launch.id.empty());
    ASSERT_EQ(inbox->entries().size(), 1u);
    EXPECT_EQ(inbox->entries()[0].launch.id, received[2].launch.id);
    lock.release();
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
    // A link that leads to itself holds nothing: it is replaced, and the launch kept.
    std::filesystem::remove(data / "inbox.json");
    std::filesystem::create_symlink("inbox.json", data / "inbox.json");
    EXPECT_TRUE(forward("https://example.org/4"));
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 4; }));
    EXPECT_NE(ids()[2], 0u);
    EXPECT_NE(ids()[3], 0u);
    EXPECT_EQ(events.failures.size(), 1u);
    EXPECT_FALSE(std::filesystem::is_symlink(data / "inbox.json"));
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
    EXPECT_TRUE(SingleInstance::forward(f.channel, launch, qgtest::patience, &error)) << error;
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

// An instance from before the startup id reads the frames of the first two versions
// only: the launch is handed over again without the startup id, keeping its id.
TEST(SingleInstance, AnOlderInstanceTakesTheLaunchWithoutItsStartupID) {
    PreparedChannel f;
    ASSERT_TRUE(f.prepared);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = addressOf(f.channel.socket);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    std::vector<std::string> versions;
    ForwardedLaunch taken;
    std::thread older([&] {
        for (int connection = 0; connection < 2; ++connection) {
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            const HandOff::FrameReader reader = readFrame(fd);
            const std::string& frame = reader.launch().startupID;
            versions.push_back(frame.empty() ? "older" : "third");
            if (frame.empty()) {
                taken = reader.launch();
                send(fd, &HandOff::accepted, 1, MSG_NOSIGNAL);
            } else {
                const std::string refusal = HandOff::refusal("not a launch");
                send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
            }
            close(fd);
            if (frame.empty()) return;
        }
    });
    const ForwardedLaunch launch{"/", {"https://example.org/"}, "id7", "", "app-9-box-quillgate-0_TIME1"};
    std::string error;
    EXPECT_EQ(SingleInstance::handOver(f.channel, launch, f.dir / "inbox.json", qgtest::patience, &error),
              SingleInstance::HandOverResult::taken)
        << error;
    older.join();
    close(listener);
    EXPECT_EQ(versions, (std::vector<std::string>{"third", "older"}));
    EXPECT_EQ(taken, (ForwardedLaunch{"/", {"https://example.org/"}, "id7", ""}));
}

// An instance that ends before it answers while the next one holds the lock: the launch
// goes to the next one with its id, marked as handed over again, a few times at most.
TEST(SingleInstance, ALaunchAnInstanceLeftUnansweredGoesToTheNextMarkedAsHandedOverAgain) {
    for (const int unanswered : {1, SingleInstance::maxHandOvers + 1}) {
        PreparedChannel f;
        ASSERT_TRUE(f.prepared);
        auto lock = SingleInstance::tryLock(f.channel);  // the instance after it
        ASSERT_TRUE(lock.held());
        int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = addressOf(f.channel.socket);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(listen(listener, 4), 0);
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
        const auto result = SingleInstance::handOver(f.channel, launch, f.dir / "inbox.json", qgtest::patience, &error);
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
