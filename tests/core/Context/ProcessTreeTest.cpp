#include "Context/ProcessTree.hpp"

#include "Catalog/ProcessArguments.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

using namespace qg;

namespace {

const std::string chromium = "/usr/lib/chromium/chromium";

ProcessInfo process(pid_t pid, pid_t parent, std::string executable, std::vector<std::string> argv, uid_t uid = 1000) {
    ProcessInfo info;
    info.pid = pid;
    info.parent = parent;
    info.uid = uid;
    info.executable = std::move(executable);
    info.argv = std::move(argv);
    return info;
}

}  // namespace

TEST(ProcessTree, HelpersAreToldFromTheProgramsUsersStart) {
    const auto browser = process(10, 1, chromium, {chromium, "--remote-debugging-port=9222"});
    const auto relauncher = process(30, 10, chromium, {chromium, "--type=relauncher"});
    const auto launcher = process(5, 1, "/usr/bin/dash", {"/bin/sh", "/usr/bin/chromium"});
    struct Case {
        const char* name;
        ProcessInfo process;
        const ProcessInfo* parent;
        bool helper;
    };
    const Case cases[] = {
        {"names its type", process(20, 10, chromium, {chromium, "--type=renderer"}), nullptr, true},
        {"a browser without a known parent", browser, nullptr, false},
        // Forked by the browser, not yet running its own program: the browser's command line.
        {"child of the browser's executable", process(21, 10, chromium, browser.argv), &browser, true},
        {"started by a launcher script", process(10, 5, chromium, browser.argv), &launcher, false},
        {"a browser a helper started", process(31, 30, chromium, browser.argv), &relauncher, false},
        {"another user's parent", process(22, 10, chromium, browser.argv, 1001), &browser, false},
        {"a parent that is not its parent", process(23, 11, chromium, browser.argv), &browser, false},
        {"an unreadable executable", process(24, 10, "", browser.argv), &browser, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessTree::isSubprocess(c.process, c.parent), c.helper) << c.name;
}

// A process forked but not yet running its own program shows its parent's command line
// as /proc has it: it is still told apart from its parent.
TEST(ProcessTree, AForkedChildIsAHelperOfItsParent) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    auto self = ProcessTree::read(getpid());
    auto forked = ProcessTree::read(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(self && forked);
    EXPECT_EQ(forked->argv, self->argv);
    EXPECT_TRUE(ProcessTree::isSubprocess(*forked, &*self));
    auto parent = ProcessTree::read(self->parent);
    EXPECT_FALSE(ProcessTree::isSubprocess(*self, parent ? &*parent : nullptr));
}

// A process whose owner, executable and command line were read first reads as a full
// read finds it, a command line longer than one read of the file included; an ended
// process has no owner.
TEST(ProcessTree, AReadWithKnownOwnerAgreesWithAFullRead) {
    std::vector<std::string> argv{"/bin/sh", "-c", "while :; do sleep 1; done", "name"};
    for (char fill : {'a', 'b', 'c'}) argv.push_back(std::string(5000, fill));
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    // Read once the program has been replaced: its arguments and its name are new (the
    // kernel sets them at different moments of the exec).
    std::optional<ProcessInfo> full;
    const auto deadline = std::chrono::steady_clock::now() + qgtest::patience;
    while (!full || full->argv != argv || full->comm != "sh") {
        if (std::chrono::steady_clock::now() > deadline) break;
        if (full) usleep(5000);
        full = ProcessTree::read(child);
    }
    const auto owner = ProcessTree::owner(child);
    const auto arguments = ProcessArguments::arguments(child);
    const auto known = owner && arguments ? ProcessTree::read(child, *owner, ProcessTree::executable(child), *arguments)
                                          : std::nullopt;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(full && known);
    EXPECT_EQ(full->argv, argv);
    EXPECT_EQ(known->argv, full->argv);
    EXPECT_EQ(known->uid, full->uid);
    EXPECT_EQ(known->executable, full->executable);
    EXPECT_EQ(known->parent, getpid());
    EXPECT_EQ(known->comm, full->comm);
    EXPECT_EQ(known->startTicks, full->startTicks);
    EXPECT_FALSE(ProcessTree::owner(child));
}
