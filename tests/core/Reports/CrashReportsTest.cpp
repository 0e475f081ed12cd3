#include "Reports/CrashHandler.hpp"
#include "Reports/CrashReports.hpp"

#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr long long since = 1765700000;  // 2025-12-14 08:13:20 UTC

// A file modified at `seconds` after `since`, dated with touch -d.
void touchAt(const TempDir& dir, const std::string& name, long long seconds) {
    dir.write(name, "report");
    const std::string command = "touch -d @" + std::to_string(since + seconds) + " '" + (dir / name).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

std::vector<std::string> names(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> out;
    for (const auto& path : paths) out.push_back(path.filename().string());
    return out;
}

Timestamp sinceTime() { return Timestamp(std::chrono::seconds(since)); }

}  // namespace

TEST(CrashReportsTest, FindsOurNewerReportsSortedByName) {
    TempDir dir;
    touchAt(dir, "Quillgate_b.crash", 60);
    touchAt(dir, "QuillgateShare-x.ips", 60);
    touchAt(dir, "Quillgate-a.ips", 1);       // one second later: found
    touchAt(dir, "Quillgate-same.crash", 0);  // as old as the check: not found
    touchAt(dir, "Quillgate-old.crash", -60);
    touchAt(dir, "Quillgate-caps.IPS", 60);
    touchAt(dir, "Quillgate-other.txt", 60);
    touchAt(dir, "quillgate-lower.crash", 60);
    touchAt(dir, "Quillgate.dot.crash", 60);
    touchAt(dir, "Firefox-1.crash", 60);
    dir.write("sub/Quillgate-deep.crash", "x");
    EXPECT_THAT(names(CrashReports::find(dir.path, sinceTime())),
                ElementsAre("Quillgate-a.ips", "QuillgateShare-x.ips", "Quillgate_b.crash"));
}

TEST(CrashReportsTest, MissingFolderAndNewestThree) {
    TempDir dir;
    EXPECT_TRUE(CrashReports::find(dir / "missing", sinceTime()).empty());
    EXPECT_TRUE(CrashReports::find(dir.path, sinceTime()).empty());
    for (const char* name :
         {"Quillgate-1.crash", "Quillgate-2.crash", "Quillgate-3.crash", "Quillgate-4.crash", "Quillgate-5.crash"})
        touchAt(dir, name, 10);
    EXPECT_THAT(names(CrashReports::newest(CrashReports::find(dir.path, sinceTime()))),
                ElementsAre("Quillgate-3.crash", "Quillgate-4.crash", "Quillgate-5.crash"));
}

TEST(CrashHandlerTest, FileNamesAreUTCStamps) {
    char name[64];
    EXPECT_EQ(CrashHandler::fileName(since, name), std::string("Quillgate-2025-12-14-081320.crash").size());
    EXPECT_STREQ(name, "Quillgate-2025-12-14-081320.crash");
    CrashHandler::fileName(951782400 + 86399, name);  // the leap day of 2000, last second
    EXPECT_STREQ(name, "Quillgate-2000-02-29-235959.crash");
}

// A child process installs the handler and dies; the report it leaves is readable,
// the signal still ends the process, and the finder lists the report.
TEST(CrashHandlerTest, AFatalSignalLeavesAReportAndStillEndsTheProcess) {
    struct Case {
        const char* name;
        int signal;
    };
    for (const Case c : {Case{"segv", SIGSEGV}, Case{"abort", SIGABRT}}) {
        TempDir dir;
        const auto folder = dir / "crashes";
        const Timestamp before = std::chrono::system_clock::now() - std::chrono::seconds(1);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!CrashHandler::install(folder, "1.2.0 (abc1234)")) _exit(3);
            if (c.signal == SIGSEGV) {
                // A real fault: a store to a page that may not be written.
                void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                *static_cast<volatile int*>(page) = 1;
            }
            std::abort();
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " exited with " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;

        const auto found = CrashReports::find(folder, before);
        ASSERT_EQ(found.size(), 1u) << c.name;
        const std::string text = readFile(found[0]);
        EXPECT_THAT(text, HasSubstr("QuillGate crash report\nVersion: 1.2.0 (abc1234)\n"));
        EXPECT_THAT(text, HasSubstr("Signal: " + std::to_string(c.signal)));
        // A fault names its address; a signal sent by a process names the sender.
        EXPECT_THAT(text, HasSubstr(c.signal == SIGSEGV ? "Address: 0x" : "Sent by process "));
        EXPECT_THAT(text, HasSubstr("Backtrace (module +offset):\n"));
        EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 8) << text;
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
    }
}

namespace {

// The standard output of a shell command.
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

[[gnu::noinline]] void crashInTheTest() { std::abort(); }

}  // namespace

// The report names the program that runs, not the one it was started as, and its frames
// are offsets in their modules that the module's own debug information resolves.
TEST(CrashHandlerTest, AReportResolvesInTheProgramThatRan) {
    TempDir dir;
    const auto folder = dir / "crashes";
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path home = program.parent_path().parent_path();
    const Timestamp before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("HOME", (home.string() + "/").c_str(), 1);
        if (!CrashHandler::install(folder, "1.2.0 (abc1234)")) _exit(3);
        crashInTheTest();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto found = CrashReports::find(folder, before);
    ASSERT_EQ(found.size(), 1u);
    const std::string text = readFile(found[0]);
    const std::string shown = "~/" + program.lexically_relative(home).string();

    EXPECT_THAT(text, HasSubstr("\nProgram: " + shown + "\n"));
    EXPECT_THAT(text, Not(HasSubstr(home.string() + "/")));
    // The frames in this program, each resolved in it.
    std::vector<std::string> offsets;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (auto at = line.find(" " + shown + " +0x"); at != std::string::npos && line.starts_with("#"))
            offsets.push_back(line.substr(at + shown.size() + 3));
    ASSERT_FALSE(offsets.empty()) << text;
    // Each is where a call returns to: the call is the byte before.
    std::string command = "addr2line -f -e '" + program.string() + "'";
    for (const auto& offset : offsets) {
        std::ostringstream call;
        call << std::hex << " 0x" << std::stoull(offset, nullptr, 16) - 1;
        command += call.str();
    }
    EXPECT_THAT(commandOutput(command), HasSubstr("crashInTheTest")) << text;
    // With the build that holds them.
    const std::string notes = commandOutput("readelf -n '" + program.string() + "'");
    const auto id = notes.find("Build ID: ");
    ASSERT_NE(id, std::string::npos) << notes;
    EXPECT_THAT(text,
                HasSubstr("\n" + shown + " build id " + notes.substr(id + 10, notes.find('\n', id) - id - 10) + "\n"));
}
