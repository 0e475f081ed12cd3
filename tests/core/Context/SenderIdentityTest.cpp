#include "Context/DesktopIndex.hpp"
#include "Context/SenderIdentity.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace qg;
using qgtest::TempDir;
using qgtest::writeFile;

namespace {

// This test program as a desktop entry: the program that "clicks" is this process.
struct ThisProgram {
    TempDir dir;
    DesktopIndex entries;
    std::string id;  // a startup id that names this process, for a launch of /bin/sleep

    ThisProgram() {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        writeFile(dir / "apps" / "qg-clicker.desktop",
                  "[Desktop Entry]\nType=Application\nName=Clicker\nExec=" + self + " %U\n");
        entries = DesktopIndex::load({dir / "apps"});
        id = "qg-clicker-" + std::to_string(getpid()) + "-box-/bin/sleep-0_TIME1";
    }
};

int release = -1;  // read end of the pipe a middle process waits on

void* waitForRelease(void*) {
    char byte = 0;
    (void)!::read(release, &byte, 1);
    _exit(0);
}

enum class Middle { running, halfGone };

// A launch as GIO makes it: this process forks a middle process, which starts
// /bin/sleep (told in its environment that GIO launched it) and stays as `how` says
// until the write end of `go` is closed. Gives the middle process and the launched one.
std::pair<pid_t, pid_t> launchThroughMiddle(Middle how, const int go[2]) {
    int report[2];
    if (::pipe(report) != 0) return {0, 0};
    const pid_t middle = fork();
    if (middle == 0) {
        ::close(go[1]);
        const pid_t launched = fork();
        if (launched == 0) {
            char variable[64];
            std::snprintf(variable, sizeof variable, "GIO_LAUNCHED_DESKTOP_FILE_PID=%d", static_cast<int>(getpid()));
            char sleep[] = "/bin/sleep", seconds[] = "30";
            char* argv[] = {sleep, seconds, nullptr};
            char* envp[] = {variable, nullptr};
            execve(argv[0], argv, envp);
            _exit(127);
        }
        (void)!::write(report[1], &launched, sizeof launched);
        release = go[0];
        if (how == Middle::halfGone) {
            // The first thread ends while another waits: the kernel shows the process as
            // a zombie whose program can no longer be read, as while it tears an exiting
            // process down, and its child stays its child.
            pthread_t waiter;
            pthread_create(&waiter, nullptr, waitForRelease, nullptr);
            syscall(SYS_exit, 0);
        }
        waitForRelease(nullptr);
    }
    pid_t launched = 0;
    (void)!::read(report[0], &launched, sizeof launched);
    ::close(report[0]);
    ::close(report[1]);
    return {middle, launched};
}

}  // namespace

// While GIO's middle process is still there, the program it is a copy of sent the link;
// once it is on its way out, it ends the walk as init does, and the startup id names the
// program: never the middle process, known only by its short name by then.
TEST(SenderIdentity, GIOsMiddleProcessNeverSendsTheLink) {
    ThisProgram program;
    struct Case {
        const char* name;
        Middle middle;
        SenderClue foundBy;
    };
    const Case cases[] = {
        {"a running middle process", Middle::running, SenderClue::process},
        {"a half-gone middle process", Middle::halfGone, SenderClue::startupID},
    };
    for (const auto& c : cases) {
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        auto [middle, launched] = launchThroughMiddle(c.middle, go);
        ASSERT_GT(launched, 0) << c.name;
        ASSERT_TRUE(qgtest::waitUntil([&, middle = middle] {
            auto process = ProcessTree::read(middle);
            return process && (c.middle == Middle::running || process->ending());
        })) << c.name;
        // The program's name changes before its environment is in place: wait for both.
        ASSERT_TRUE(qgtest::waitUntil([&, launched = launched] {
            return ProcessTree::shortName(launched) == "sleep" &&
                   ProcessTree::environment(launched, "GIO_LAUNCHED_DESKTOP_FILE_PID");
        }));
        auto handing = ProcessTree::read(launched);
        ASSERT_TRUE(handing && handing->parent == middle) << c.name;
        Sender sender = SenderIdentity::identifyLaunch(*handing, program.id, program.entries, "box");
        EXPECT_EQ(sender.pid, getpid()) << c.name;
        EXPECT_EQ(sender.bundleID, "qg-clicker") << c.name;
        EXPECT_EQ(sender.foundBy, c.foundBy) << c.name;
        kill(launched, SIGKILL);
        ::close(go[1]);
        ::close(go[0]);
        waitpid(middle, nullptr, 0);
    }
}

// A process that adopts the orphans of its descendants (a session manager, whatever its
// name) sends none of their links: the walk ends there, and the startup id names the
// program, for GIO's launches and for a launcher's own double fork into a new session.
TEST(SenderIdentity, ASubreaperOfAnyNameEndsTheWalk) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    ThisProgram program;
    writeFile(program.dir / "bin" / "qg-session", R"(#!/usr/bin/python3
import ctypes, os, sys
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
middle = os.fork()
if middle == 0:
    if sys.argv[1] == "setsid":
        os.setsid()
    launched = os.fork()
    if launched == 0:
        env = {"GIO_LAUNCHED_DESKTOP_FILE_PID": str(os.getpid())} if sys.argv[1] == "gio" else {}
        os.execve("/bin/sleep", ["/bin/sleep", "30"], env)
    print(launched, flush=True)
    os._exit(0)
os.waitpid(middle, 0)
sys.stdin.read()
)",
              true);
    for (const std::string how : {"gio", "setsid"}) {
        int out[2], in[2];
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(in), 0);
        const std::string script = (program.dir / "bin" / "qg-session").string();
        const pid_t session = fork();
        if (session == 0) {
            dup2(out[1], 1);
            dup2(in[0], 0);
            ::close(in[1]);
            execl(script.c_str(), script.c_str(), how.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        char text[32] = {};
        ASSERT_GT(::read(out[0], text, sizeof text - 1), 0) << how;
        ::close(out[0]);
        const pid_t launched = static_cast<pid_t>(std::stol(text));
        ASSERT_TRUE(qgtest::waitUntil([&] {
            auto process = ProcessTree::read(launched);
            return process && process->parent == session && process->comm == "sleep" &&
                   (how != "gio" || ProcessTree::environment(launched, "GIO_LAUNCHED_DESKTOP_FILE_PID"));
        })) << how;
        Sender sender =
            SenderIdentity::identifyLaunch(*ProcessTree::read(launched), program.id, program.entries, "box");
        EXPECT_EQ(sender.pid, getpid()) << how;
        EXPECT_EQ(sender.foundBy, SenderClue::startupID) << how;
        kill(launched, SIGKILL);
        ::close(in[1]);
        waitpid(session, nullptr, 0);
    }
}

// The desktop's windows name a sender its process named, or stand in for one no process
// named, only soon after the click and never for this application.
TEST(SenderIdentity, TheWindowsNameTheSenderWhereTheyTellMore) {
    const double now = 1'000'000;
    const WindowFacts viewer{std::nullopt, 0, std::string("org.example.Viewer"), now};
    struct Case {
        const char* name;
        Sender given;
        WindowFacts windows;
        std::optional<std::string> id;
        SenderClue foundBy;
    };
    const Case cases[] = {
        {"its window's class", Sender{42, "org.xfce.mousepad-settings", SenderClue::process},
         WindowFacts{"org.xfce.mousepad"}, "org.xfce.mousepad", SenderClue::process},
        {"windowless", Sender{42, "org.example.Tool", SenderClue::startupID}, viewer, "org.example.Tool",
         SenderClue::startupID},
        {"ours by its process", Sender{42, "com.k7w.quillgate", SenderClue::process}, WindowFacts{"org.example.Other"},
         "com.k7w.quillgate", SenderClue::process},
        {"the active window", Sender{0, std::nullopt, SenderClue::none, 0, now - 1}, viewer, "org.example.Viewer",
         SenderClue::activeWindow},
        {"long after the click", Sender{0, std::nullopt, SenderClue::none, 0, now - 60}, viewer, std::nullopt,
         SenderClue::none},
        {"no click time", Sender{}, viewer, std::nullopt, SenderClue::none},
        {"no active window", Sender{0, std::nullopt, SenderClue::none, 0, now}, WindowFacts{}, std::nullopt,
         SenderClue::none},
        {"our own window", Sender{0, std::nullopt, SenderClue::none, 0, now},
         WindowFacts{std::nullopt, 0, std::string("com.k7w.quillgate.share"), now}, std::nullopt, SenderClue::none},
        {"our own process", Sender{0, std::nullopt, SenderClue::none, 0, now},
         WindowFacts{std::nullopt, getpid(), std::string("org.example.Viewer"), now}, std::nullopt, SenderClue::none},
    };
    for (const auto& c : cases) {
        const Sender named = SenderIdentity::named(c.given, c.windows);
        EXPECT_EQ(named.bundleID, c.id) << c.name;
        EXPECT_EQ(named.foundBy, c.foundBy) << c.name;
    }
    EXPECT_TRUE(SenderIdentity::namedByWindows(Sender{42, "org.example.Tool", SenderClue::process}));
    EXPECT_FALSE(SenderIdentity::namedByWindows(Sender{42, "com.k7w.quillgate", SenderClue::process}));
    EXPECT_FALSE(SenderIdentity::namedByWindows(Sender{0, "org.example.Tool", SenderClue::activeWindow}));
}

TEST(SenderIdentity, OnlyTheShareProgramNamesACommandsSource) {
    const auto url = [](const std::string& query) { return *URL::parse("quillgate://open?" + query); };
    const std::optional<std::string> share = "com.k7w.quillgate.share", other = "org.other.App";
    EXPECT_EQ(SenderIdentity::commandSource(url("source=com.example.Mail&url=x"), share), "com.example.Mail");
    EXPECT_EQ(SenderIdentity::commandSource(url("source&url=x"), share), share);
    EXPECT_EQ(SenderIdentity::commandSource(url("url=x"), share), share);
    EXPECT_EQ(SenderIdentity::commandSource(url("source=com.example.Mail"), other), other);
    EXPECT_EQ(SenderIdentity::commandSource(url("source=com.example.Mail"), std::nullopt), std::nullopt);
}
