#include "Launch/LaunchError.hpp"
#include "Launch/Launcher.hpp"
#include "Model/ActivationToken.hpp"
#include "Support/ChildReaper.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

using namespace qg;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path fixtures = fs::path(QG_FIXTURES) / "Launch";

// Short programs exit long before this; nothing here waits for it.
const Launcher::Limits patient{qgtest::patience, qgtest::patience};

LaunchPlan planFor(const std::string& program, std::vector<std::string> arguments = {}) {
    return {(fixtures / program).string(), std::move(arguments), {}, {}, std::nullopt};
}

LaunchPlan gtkLaunch(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "gtk-launch");
    return {"/usr/bin/env", std::move(arguments), {}, {}, std::nullopt};
}

std::optional<LaunchError> launchError(const LaunchPlan& plan, const Launcher::Limits& limits = patient) {
    try {
        Launcher::run(plan, limits);
    } catch (const LaunchError& error) {
        return error;
    }
    return std::nullopt;
}

std::optional<pid_t> readPid(const fs::path& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    return std::nullopt;
}

struct ProcessStat {
    std::string state;
    long group = 0;
};

// The state and process group of a process, from /proc.
std::optional<ProcessStat> statOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 2));
    ProcessStat out;
    long ppid = 0;
    if (rest >> out.state >> ppid >> out.group) return out;
    return std::nullopt;
}

std::optional<long> groupOf(pid_t pid) {
    auto stat = statOf(pid);
    return stat ? std::optional<long>(stat->group) : std::nullopt;
}

bool gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

// Gone, or a zombie that someone else has to reap.
bool ended(pid_t pid) {
    auto stat = statOf(pid);
    return !stat || stat->state == "Z";
}

class Launch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The stand-in gtk-launch comes first on the search path that /usr/bin/env uses.
        std::string path = (fixtures / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
        ::setenv("PATH", path.c_str(), 1);
    }
    void TearDown() override {
        for (pid_t pid : stray) ::kill(pid, SIGKILL);
    }
    qgtest::TempDir dir{"qg-launch"};
    std::vector<pid_t> stray;
};

}  // namespace

TEST_F(Launch, ExitStatusAndErrorOutputDecideTheError) {
    struct Case {
        const char* program;
        std::optional<LaunchError> expected;
        const char* text;
    };
    const Case cases[] = {
        {"succeeds-noisily", std::nullopt, ""},
        {"fails-with-message", LaunchError::failedWithOutput(3, "could not open the display"),
         "exited with status 3: could not open the display"},
        {"fails-quietly", LaunchError::failed(3, "fails-quietly"), "fails-quietly exited with status 3"},
        // The automation refusal is osascript's: here "-1743" is any text, a lock file's name too.
        {"automation-refused",
         LaunchError::failedWithOutput(
             1, "183:241: execution error: Not authorized to send Apple events to Safari. (-1743)"),
         "exited with status 1: 183:241: execution error: Not authorized to send Apple events to Safari. (-1743)"},
        {"locked-1743", LaunchError::failedWithOutput(1, "profile in use: /tmp/.lock-1743"),
         "exited with status 1: profile in use: /tmp/.lock-1743"},
        {"fails-in-latin1", LaunchError::failedWithOutput(2, "caf\uFFFD ferm\uFFFD"),
         "exited with status 2: caf\uFFFD ferm\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        auto error = launchError(planFor(c.program));
        EXPECT_EQ(error, c.expected);
        if (error) {
            EXPECT_STREQ(error->what(), c.text);
        }
    }
}

TEST_F(Launch, HelperFailuresNameTheProgramThatRan) {
    EXPECT_EQ(launchError(gtkLaunch({"missing.desktop", "https://example.org/"})),
              LaunchError::failedWithOutput(2, "gtk-launch: no such application missing.desktop"));
    auto quiet = launchError(gtkLaunch({"quiet-failure", "https://example.org/"}));
    ASSERT_TRUE(quiet);
    EXPECT_STREQ(quiet->what(), "gtk-launch exited with status 4");
}

TEST_F(Launch, ArgumentsArriveUnchangedWithoutAShell) {
    const std::vector<std::string> arguments{"a b", "\"quoted\"", "$(touch pwned)", "*", "https://x.test/?a=1&b=2;c"};
    std::vector<std::string> all{(dir / "out").string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Launcher::run(planFor("echoes-arguments", all), patient);
    std::ifstream in(dir / "out");
    std::vector<std::string> seen;
    for (std::string line; std::getline(in, line);) seen.push_back(line);
    EXPECT_EQ(seen, arguments);
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(Launch, AnActivationTokenReachesOnlyTheLaunchItCameWith) {
    // Ours, from the launcher that started this process, is spent: no program gets it.
    ::setenv("XDG_ACTIVATION_TOKEN", "spent", 1);
    ::setenv("DESKTOP_STARTUP_ID", "spent", 1);
    LaunchPlan given{"/usr/bin/env", {}, {}, {}, std::nullopt, ActivationToken::environment("fresh-token")};
    const std::string with = Launcher::output(given);
    const std::string without = Launcher::output({"/usr/bin/env", {}, {}, {}, std::nullopt});
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ::unsetenv("DESKTOP_STARTUP_ID");
    EXPECT_THAT(with, HasSubstr("XDG_ACTIVATION_TOKEN=fresh-token\n"));
    EXPECT_THAT(with, HasSubstr("DESKTOP_STARTUP_ID=fresh-token"));
    EXPECT_THAT(with, HasSubstr("PATH="));
    EXPECT_THAT(with + without, ::testing::Not(HasSubstr("spent")));
    EXPECT_THAT(without, ::testing::Not(HasSubstr("ACTIVATION")));
}

TEST_F(Launch, AProgramStartsInASessionOfItsOwnWithNothingOfOurs) {
    // What the caller has set up must not reach the program: a blocked and an ignored
    // signal, an open descriptor without close-on-exec. No shell in between: it would
    // set up signals of its own.
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previous), 0);
    int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    int open = ::fcntl(null, F_DUPFD, 50);
    ::close(null);
    ASSERT_GE(open, 50);

    const std::string status = Launcher::output({"/bin/cat", {"/proc/self/status"}, {}, {}, std::nullopt});
    const std::string descriptors = Launcher::output({"/bin/ls", {"/proc/self/fd"}, {}, {}, std::nullopt});

    ::close(open);
    sigaction(SIGUSR2, &previous, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::map<std::string, std::string> seen;
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (auto colon = line.find(':'); colon != std::string::npos) {
            std::istringstream value(line.substr(colon + 1));
            value >> seen[line.substr(0, colon + 1)];
        }
    EXPECT_EQ(seen["SigBlk:"], "0000000000000000");
    // The C library reserves the signals between 31 and SIGRTMIN for itself and may
    // leave them ignored in a program it starts; the program's own C library takes them.
    uint64_t reserved = 0;
    for (int sig = 32; sig < SIGRTMIN; ++sig) reserved |= uint64_t(1) << (sig - 1);
    EXPECT_EQ(std::stoull(seen["SigIgn:"], nullptr, 16) & ~reserved, 0u) << seen["SigIgn:"];
    EXPECT_EQ(seen["NSsid:"], seen["Pid:"]);
    std::istringstream listed(descriptors);
    std::vector<std::string> fds{std::istream_iterator<std::string>(listed), {}};
    EXPECT_THAT(fds, ::testing::Not(::testing::Contains(std::to_string(open))));
}

TEST_F(Launch, AProgramThatCannotStartGivesThePlatformError) {
    struct Case {
        LaunchPlan plan;
        std::errc code;
    };
    const Case cases[] = {
        {planFor("no-such-program"), std::errc::no_such_file_or_directory},
        {planFor("not-executable"), std::errc::permission_denied},
        // Never looked up on the search path.
        {{"sh", {"-c", "exit 0"}, {}, {}, std::nullopt}, std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan.executable);
        std::vector<Launcher::SpawnStep> told;
        try {
            Launcher::run(c.plan, patient, [&](Launcher::SpawnStep step) { told.push_back(step); });
            ADD_FAILURE() << "started";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::make_error_code(c.code));
            EXPECT_THAT(error.what(), HasSubstr(c.plan.executable));
        }
        // Told it was about to start, never that it started.
        EXPECT_EQ(told, std::vector{Launcher::SpawnStep::starting});
    }
}

TEST_F(Launch, ABrowserThatKeepsRunningIsHandedOverAndReapedLater) {
    const fs::path pidFile = dir / "pid", drained = dir / "drained";
    Launcher::Limits limits = patient;
    limits.earlyExit = 300ms;
    Launcher::run(planFor("keeps-running", {pidFile.string(), drained.string()}), limits);

    ASSERT_TRUE(qgtest::waitUntil([&] { return readPid(pidFile).has_value(); }));
    pid_t pid = *readPid(pidFile);
    stray.push_back(pid);
    EXPECT_EQ(::kill(pid, 0), 0) << "the child runs on after run() returned";
    EXPECT_EQ(groupOf(pid), pid) << "the child leads a process group of its own";

    // It can write more than a pipe holds, into a file of its own that is kept short
    // while it runs.
    EXPECT_TRUE(qgtest::waitUntil([&] { return fs::exists(drained); }));
    EXPECT_EQ(::kill(pid, 0), 0);
    const std::string errorOutput = "/proc/" + std::to_string(pid) + "/fd/2";
    struct stat st {};
    ASSERT_EQ(::stat(errorOutput.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "error output on a pipe to us";
    EXPECT_TRUE(qgtest::waitUntil([&] { return ::stat(errorOutput.c_str(), &st) == 0 && st.st_size <= 64 * 1024; }))
        << st.st_size << " bytes kept";

    ::kill(pid, SIGTERM);
    EXPECT_TRUE(qgtest::waitUntil([&] { return gone(pid); })) << "exited children are reaped, not left as zombies";
}

TEST_F(Launch, ABrowserOutlivesTheProcessThatStartedIt) {
    // The launching process ends right after the hand-over; the browser goes on
    // writing to its error output and must not be killed for it.
    // The launching process runs this test again up to EXPECT_EXIT: it finds the
    // folder of the first run in the environment.
    const char* first = std::getenv("QG_LAUNCHER_FOLDER");
    if (first) fs::remove_all(dir.path);
    const fs::path folder = first ? fs::path(first) : dir.path;
    ::setenv("QG_LAUNCHER_FOLDER", folder.c_str(), 1);
    const fs::path pidFile = folder / "pid", finished = folder / "finished";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Launcher::Limits limits = patient;
    limits.earlyExit = 200ms;
    EXPECT_EXIT(
        {
            Launcher::run(planFor("outlives-its-launcher", {pidFile.string(), finished.string()}), limits);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    auto pid = readPid(pidFile);
    ASSERT_TRUE(pid);
    stray.push_back(*pid);
    EXPECT_TRUE(qgtest::waitUntil([&] { return fs::exists(finished) || ended(*pid); }));
    EXPECT_TRUE(fs::exists(finished)) << "the browser died writing to its error output";
}

// In two steps: the start returns at once (the caller told that the program started), the
// watch is what sees an early exit, and a watch left uncalled hands the browser over.
TEST_F(Launch, BeginLeavesTheWatchToTheCaller) {
    int started = 0;
    auto watch = Launcher::begin(planFor("fails-with-message"), patient,
                                 [&](Launcher::SpawnStep step) { started += step == Launcher::SpawnStep::started; });
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(watch);
    // Its descriptor tells when the program has ended; the watch then no longer waits.
    ASSERT_GE(watch.ended, 0);
    EXPECT_GT(watch.deadline, std::chrono::steady_clock::now());
    pollfd ended{watch.ended, POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 30000), 1) << "the end of the program was not told";
    try {
        watch.finish();
        ADD_FAILURE() << "the early exit was not reported";
    } catch (const LaunchError& error) {
        EXPECT_EQ(error, LaunchError::failedWithOutput(3, "could not open the display"));
    }

    for (bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "dropped");
        const fs::path pidFile = dir / ("pid" + std::to_string(watched)), drained = dir / "drained";
        // Begin returns long before this watch would end.
        auto running = Launcher::begin(planFor("keeps-running", {pidFile.string(), drained.string()}), patient);
        ASSERT_TRUE(running);
        ASSERT_TRUE(qgtest::waitUntil([&] { return readPid(pidFile).has_value(); }));
        pid_t pid = *readPid(pidFile);
        stray.push_back(pid);
        ::kill(pid, SIGTERM);
        if (watched) {
            EXPECT_THROW(running.finish(), LaunchError);
        } else {
            running = {};
            EXPECT_TRUE(qgtest::waitUntil([&] { return gone(pid); })) << "a dropped watch leaves a zombie";
        }
    }
    EXPECT_FALSE(Launcher::begin(gtkLaunch({"quiet-success", "https://example.org/"}), patient,
                                 [&](Launcher::SpawnStep step) { started += step == Launcher::SpawnStep::started; }))
        << "a helper is run to its end";
    EXPECT_EQ(started, 2);
}

TEST_F(Launch, AHelperReturnsWhenItExitsEvenIfItsAppHoldsTheErrorPipe) {
    const fs::path pidFile = dir / "app";
    Launcher::run(gtkLaunch({"starts-app", pidFile.string()}), patient);
    auto app = readPid(pidFile);
    ASSERT_TRUE(app);
    stray.push_back(*app);
    EXPECT_EQ(::kill(*app, 0), 0);
}

TEST_F(Launch, AHelperThatOverrunsItsLimitIsStopped) {
    Launcher::Limits limits = patient;
    limits.helperLimit = 300ms;
    try {
        Launcher::run(gtkLaunch({"hangs", "https://example.org/"}), limits);
        ADD_FAILURE() << "returned";
    } catch (const LaunchError& error) {
        ADD_FAILURE() << error.what();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "gtk-launch did not finish within 300 ms and was stopped");
    }
}

TEST_F(Launch, AQueryPastItsLimitEndsWithWhatItStarted) {
    // A script helper whose own helper never ends (xdg-mime's grep reading a desktop entry that links to /dev/zero).
    const fs::path pidFile = dir / "child";
    std::optional<pid_t> child;
    // The limit has to leave the script time to start its child.
    ASSERT_TRUE(qgtest::withLimitLongEnoughToStart(300ms, [&](std::chrono::milliseconds limit) {
        Launcher::Limits limits = patient;
        limits.helperLimit = limit;
        EXPECT_THROW(
            Launcher::output(
                {"/bin/sh", {"-c", "sleep 600 & echo $! > \"$0\"; wait", pidFile.string()}, {}, {}, std::nullopt},
                limits),
            std::runtime_error);
        child = readPid(pidFile);
        return child.has_value();
    }));
    stray.push_back(*child);
    EXPECT_TRUE(qgtest::waitUntil([&] { return ended(*child); }));
}

TEST(LauncherNames, HelpersAndProgramNames) {
    struct Case {
        LaunchPlan plan;
        bool helper;
        const char* name;
    };
    const Case cases[] = {
        {{"/usr/bin/open", {"-a", "/Applications/Safari.app", "https://a.test/"}, {}}, true, "open"},
        {{"/usr/bin/env", {"gtk-launch", "org.gnome.Evince", "https://a.test/"}, {}}, true, "gtk-launch"},
        {{"/usr/bin/env", {"-i", "LANG=C", "flatpak", "run", "org.mozilla.firefox"}, {}}, false, "flatpak"},
        {{"/usr/lib/firefox-esr/firefox-esr", {"--new-tab", "https://a.test/"}, {}}, false, "firefox-esr"},
        {{"firefox", {}, {}}, false, "firefox"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan.executable);
        EXPECT_EQ(Launcher::finishesByItself(c.plan), c.helper);
        EXPECT_EQ(Launcher::programName(c.plan), c.name);
    }
}
