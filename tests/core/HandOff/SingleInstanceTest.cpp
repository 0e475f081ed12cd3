#include "HandOff/HandOffClient.hpp"
#include "HandOff/SingleInstance.hpp"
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
using qgtest::Events;
using qgtest::PreparedChannel;
using qgtest::RuntimeDir;
using qgtest::TempDir;
using ::testing::HasSubstr;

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
    EXPECT_TRUE(qgtest::forward(second, launch, qgtest::patience, &error)) << error;
    ASSERT_TRUE(events.waitUntil([&] { return events.received.size() == 1; }));
    EXPECT_EQ(events.receivedNow()[0].launch, launch);
    lock.release();
}
