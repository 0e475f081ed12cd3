#include "Context/DesktopIndex.hpp"
#include "Context/SenderIdentity.hpp"
#include "Model/AppIdentity.hpp"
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

std::string entry(const std::string& exec, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=App\nExec=" + exec + "\n" + extra;
}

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

TEST(SenderIdentity, HelpersAreJudgedByTheirProgram) {
    struct Case {
        ProcessInfo process;
        bool helper;
    };
    const Case cases[] = {
        {{1, 0, 0, "xdg-open", "/usr/bin/dash", {"/bin/sh", "/usr/bin/xdg-open", "https://x"}}, true},
        {{1, 0, 0, "gio-launch-desk", "/usr/libexec/gio-launch-desktop", {"/usr/libexec/gio-launch-desktop"}}, true},
        {{1, 0, 0, "sh", "/usr/bin/dash", {"sh", "-c", "quillgate https://x"}}, true},
        {{1, 0, 0, "bash", "/usr/bin/bash", {"bash"}}, true},
        {{1, 0, 0, "fakeapp", "/usr/bin/dash", {"/bin/sh", "/opt/fakeapp"}}, false},
        {{1, 0, 0, "firefox-esr", "/usr/lib/firefox-esr/firefox-esr", {"/usr/lib/firefox-esr/firefox-esr"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(SenderIdentity::passesLinksOn(c.process), c.helper) << c.process.comm;
    // Our own entries stand for our own identifiers, and back.
    const std::pair<std::string, std::string> identities[] = {{"quillgate", "com.k7w.quillgate"},
                                                              {"quillgate-share", "com.k7w.quillgate.share"},
                                                              {"org.gnome.Terminal", "org.gnome.Terminal"}};
    for (const auto& [desktopID, identifier] : identities) {
        EXPECT_EQ(AppIdentity::fromDesktopID(desktopID), identifier);
        EXPECT_EQ(AppIdentity::toDesktopID(identifier), desktopID);
    }
}

// A real chain of processes: fakeapp (a script with a desktop entry) runs a helper
// named xdg-open, which runs a long sleep. Walking up from the helper finds fakeapp.
TEST(SenderIdentity, WalksUpPastHelpersToTheApplication) {
    TempDir dir;
    auto bin = dir / "bin";
    writeFile(bin / "xdg-open", "#!/bin/sh\necho $$ > \"$1\"\nsleep 30\n", true);
    writeFile(bin / "fakeapp", "#!/bin/sh\n\"$(dirname \"$0\")/xdg-open\" \"$1\"\n", true);
    writeFile(bin / "anonymous", "#!/bin/sh\n\"$(dirname \"$0\")/xdg-open\" \"$1\"\n", true);
    writeFile(dir / "apps" / "fakeapp.desktop", entry((bin / "fakeapp").string() + " %U"));
    auto entries = DesktopIndex::load({dir / "apps"});

    for (const std::string program : {"fakeapp", "anonymous"}) {
        auto pidFile = dir / (program + ".pid");
        pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);  // one group, ended as a whole below
            execl((bin / program).c_str(), program.c_str(), pidFile.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(qgtest::waitUntil([&] { return !qgtest::readFile(pidFile).empty(); }));
        pid_t helper = std::stoi(qgtest::readFile(pidFile));

        Sender sender = SenderIdentity::identify(helper, entries);
        EXPECT_EQ(sender.pid, child) << program;
        if (program == "fakeapp")
            EXPECT_EQ(sender.desktopID, "fakeapp");
        else
            EXPECT_EQ(sender.desktopID, std::nullopt);

        kill(-child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(SenderIdentity::identify(0, entries).pid, 0);
}

// GIO starts the handler through a double fork: no ancestor of the handing process is
// the program that clicked, and its startup id names that program instead.
TEST(SenderIdentity, ALaunchWithoutAKnownAncestorIsNamedByItsStartupID) {
    TempDir dir;
    auto bin = dir / "bin";
    writeFile(bin / "fakeapp", "#!/bin/sh\nsleep 30\n", true);
    writeFile(dir / "apps" / "fakeapp.desktop", entry((bin / "fakeapp").string() + " %U"));
    writeFile(dir / "apps" / "fakeapp-settings.desktop", entry((bin / "fakeapp").string() + " --settings"));
    auto entries = DesktopIndex::load({dir / "apps"});

    auto start = [](std::vector<std::string> argv) {
        pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);  // one group with what it starts, ended as a whole below
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        return child;
    };
    const pid_t launcher = start({(bin / "fakeapp").string()});
    ASSERT_TRUE(qgtest::waitUntil([&] {
        auto process = ProcessTree::read(launcher);
        return process && process->program() == "fakeapp";
    }));
    // The handing process is an orphan, as GIO leaves it: its parent ends at once. GIO
    // launched it from an entry that runs it through "env".
    const auto wrapped = dir / "launched" / "wrapped.desktop";
    writeFile(wrapped, entry("env QG_WRAPPED=1 /bin/sleep %U"));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t parent = fork();
    if (parent == 0) {
        const pid_t child = fork();
        if (child == 0) {
            setenv("GIO_LAUNCHED_DESKTOP_FILE", wrapped.c_str(), 1);
            setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", std::to_string(getpid()).c_str(), 1);
            execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        (void)!::write(fds[1], &child, sizeof child);
        _exit(0);
    }
    pid_t later = 0;
    ASSERT_EQ(::read(fds[0], &later, sizeof later), static_cast<ssize_t>(sizeof later));
    ::close(fds[0]);
    ::close(fds[1]);
    waitpid(parent, nullptr, 0);
    // The program's name changes before its arguments and environment are in place (both
    // read empty until then): wait for the environment GIO gave it, which comes last.
    ASSERT_TRUE(qgtest::waitUntil([&] {
        auto process = ProcessTree::read(later);
        return process && process->parent != parent && process->program() == "sleep" &&
               ProcessTree::environment(later, "GIO_LAUNCHED_DESKTOP_FILE_PID");
    }));
    auto handing = ProcessTree::read(later);
    ASSERT_TRUE(handing);

    const std::string pid = std::to_string(launcher);
    const std::string id = "fakeapp-" + pid + "-box-/bin/sleep-0_TIME1";
    const double started = ProcessTree::startedAt(handing->startTicks).value_or(0);
    const std::string now = std::to_string(static_cast<long long>(started));
    // Made for this launch: naming the handing program, or the program of the entry GIO
    // launched it from (which exec'd it); or KDE's form, made just before.
    for (const auto& made : {id, "fakeapp-" + pid + "-box-env-0_TIME1", "box;" + now + ";0;" + pid + "_TIME1"}) {
        Sender named = SenderIdentity::identifyLaunch(*handing, made, entries, "box");
        EXPECT_EQ(named.pid, launcher) << made;
        EXPECT_EQ(named.desktopID, "fakeapp") << made;
        EXPECT_EQ(named.foundBy, SenderClue::startupID) << made;
    }
    // Not for an id of another host, nor for a launcher that started after the handing
    // process (its id was reused), nor for an id passed down from an older launch (one of
    // another program, or made long before): then only the start of the handing process
    // is told.
    ProcessInfo earlier = *handing;
    earlier.startTicks = 0;
    const std::string old = std::to_string(static_cast<long long>(started) - 3600);
    struct Stale {
        const char* why;
        ProcessInfo process;
        std::string id, host;
    };
    const Stale stale[] = {
        {"another host", *handing, id, "otherhost"},
        {"a reused id", earlier, id, "box"},
        {"another program's launch", *handing, "fakeapp-" + pid + "-box-/usr/bin/xterm-0_TIME1", "box"},
        // A terminal run through an interpreter passes that launch's id down to what runs in it.
        {"an interpreter's launch", *handing, "python3-" + pid + "-box-/usr/bin/python3-0_TIME1", "box"},
        {"a shell's launch", *handing, "fakeapp-" + pid + "-box-sh-0_TIME1", "box"},
        {"an hour old", *handing, "box;" + old + ";0;" + pid + "_TIME1", "box"},
    };
    for (const auto& c : stale) {
        Sender unnamed = SenderIdentity::identifyLaunch(c.process, c.id, entries, c.host);
        EXPECT_EQ(unnamed.desktopID, std::nullopt) << c.why;
        EXPECT_NE(unnamed.foundBy, SenderClue::startupID) << c.why;
        EXPECT_TRUE(unnamed.launchedAt) << c.why;
    }
    // A program without an entry (this test) started the handing process: it sent the
    // link itself, and the id is not read.
    const pid_t child = start({"/bin/sleep", "30"});
    ASSERT_TRUE(qgtest::waitUntil([&] { return ProcessTree::shortName(child) == "sleep"; }));
    Sender direct = SenderIdentity::identifyLaunch(*ProcessTree::read(child), id, entries, "box");
    EXPECT_EQ(direct.pid, getpid());
    EXPECT_NE(direct.foundBy, SenderClue::startupID);
    EXPECT_FALSE(direct.launchedAt);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    kill(later, SIGKILL);      // init's child now
    kill(-launcher, SIGKILL);  // with the sleep the script runs
    waitpid(launcher, nullptr, 0);
}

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
        EXPECT_EQ(sender.desktopID, "qg-clicker") << c.name;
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
        EXPECT_EQ(named.desktopID, c.id) << c.name;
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
