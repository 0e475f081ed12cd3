/*
 * Checks how a program's arguments are won back from raw bytes, and how the user data folder is
 * then read out of them. Table rows of made-up bytes go through the two record parsers, one strict
 * and one lenient, and through the splitter for Linux command lines. Another test reads the
 * arguments of the running test process itself, so it depends on the name of the test binary. Two
 * tests lean on their surroundings: one makes a folder on disk before it splits, the other sets
 * HOME before it asks for the folder.
 */
#include "Catalog/ProcessArguments.hpp"
#include "Catalog/ProcessCommandLine.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace qg;
using ::testing::HasSubstr;

namespace {

using Args = std::optional<std::vector<std::string>>;
// Stands for "no arguments could be read", which the tests keep apart from an empty list, the
// answer for a program that was started with none.
const Args none = std::nullopt;

// A process-arguments record: argc, then the given bytes (path, fill, strings).
std::string record(std::int32_t argc, std::string_view rest) {
    // Argc goes in as four bytes in the machine's own byte order. The rest may hold zero bytes, so
    // callers with inner zeros pass an s literal; a plain literal would be cut at the first zero.
    std::string out(4, '\0');
    std::memcpy(out.data(), &argc, 4);
    out += rest;
    return out;
}

using namespace std::string_literals;

}  // namespace

// The two parsers differ in a single row: a record that ends right after argc 0. The strict one
// demands a path and gives nothing, the lenient one gives an empty list.
TEST(ProcessArguments, ReadsRecordsStrictlyAndTheInspectorLeniently) {
    struct Case {
        const char* name;
        std::string bytes;
        Args strict;
        Args lenient;
    };
    // Zero bytes right after the path are fill, later ones are empty arguments. With argc 2,
    // "/p\0\0\0a\0b\0c\0" gives a and b: the extra zeros are skipped and c lies beyond the count.
    // With argc 3, "/p\0app\0\0x\0" gives app, an empty string and x. Fewer strings than argc
    // promises spoil the whole record, but a last string without its zero byte still counts.
    const Case cases[] = {
        {"complete",
         record(2, "/bin/app\0\0\0\0app\0--flag=x\0HOME=/root\0"s),
         {{"app", "--flag=x"}},
         {{"app", "--flag=x"}}},
        {"only argc 0", record(0, ""), none, Args{std::vector<std::string>{}}},
        {"argc 0 with path", record(0, "/bin/app\0"s), Args{std::vector<std::string>{}},
         Args{std::vector<std::string>{}}},
        {"too short", std::string("\x01\x00\x00", 3), none, none},
        {"argc 10000", record(10000, "/p\0a\0"s), none, none},
        {"argc 9999 but two strings", record(9999, "/p\0a\0b\0"s), none, none},
        {"negative argc", record(-1, "/p\0a\0"s), none, none},
        {"strings end early", record(3, "/p\0\0a\0b\0"s), none, none},
        {"no terminator on the path", record(1, "/bin/app"), none, none},
        {"empty argument inside", record(3, "/p\0app\0\0x\0"s), {{"app", "", "x"}}, {{"app", "", "x"}}},
        {"empty first argument is fill", record(2, "/p\0\0\0a\0b\0c\0"s), {{"a", "b"}}, {{"a", "b"}}},
        {"unterminated last string", record(2, "/p\0a\0bc"s), {{"a", "bc"}}, {{"a", "bc"}}},
        {"invalid UTF-8", record(1, "/p\0caf\xC3\0"s), {{"caf\uFFFD"}}, {{"caf\uFFFD"}}},
    };
    for (const auto& c : cases) {
        // The row's name is added to failure messages, as both checks share the same source lines
        // for the whole table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessArguments::parse(c.bytes), c.strict);
        EXPECT_EQ(ProcessInspector::parse(c.bytes), c.lenient);
    }
}

// Chromium rewrites its title as one string: its switches joined with blanks, then the
// arguments that are no switches, then zero bytes up to the end of the old arguments.
TEST(ProcessArguments, SplitsLinuxCommandLines) {
    const std::string chromium = "/usr/lib/chromium/chromium";
    const struct Case {
        const char* name;
        std::string cmdline;
        Args expected;
    } cases[] = {
        {"arguments ending in zero bytes", "app\0--a\0\0b\0"s, {{"app", "--a", "", "b"}}},
        {"blanks inside an argument", "app\0--dir=/my data\0--b\0"s, {{"app", "--dir=/my data", "--b"}}},
        {"joined title",
         chromium + " --type=renderer --lang=en-US\0"s,
         {{chromium, "--type=renderer", "--lang=en-US"}}},
        {"joined title cleared to the end", chromium + " --a=1 --b\0\0\0\0"s, {{chromium, "--a=1", "--b"}}},
        {"unterminated joined title", chromium + " --a", {{chromium, "--a"}}},
        {"blanks in a value",
         chromium + " --user-data-dir=/home/me/my data --remote-debugging-port=9371\0"s,
         {{chromium, "--user-data-dir=/home/me/my data", "--remote-debugging-port=9371"}}},
        {"addresses and paths after the switches",
         chromium + " --remote-debugging-port=9371 about:blank https://a.example/x /home/me/page.html\0"s,
         {{chromium, "--remote-debugging-port=9371", "about:blank", "https://a.example/x", "/home/me/page.html"}}},
        {"bare hosts after the switches",
         chromium + " --user-data-dir=/home/me/my data example.org www.example.org:8080/a.b?c\0"s,
         {{chromium, "--user-data-dir=/home/me/my data", "example.org", "www.example.org:8080/a.b?c"}}},
        {"words after a numeric value",
         chromium + " --remote-debugging-port=9371 example.org intranet\0"s,
         {{chromium, "--remote-debugging-port=9371", "example.org", "intranet"}}},
        {"a value's last words stay",
         chromium + " --user-data-dir=/home/me/my data\0"s,
         {{chromium, "--user-data-dir=/home/me/my data"}}},
        {"program path with blanks", "/opt/My Browser/chrome --a\0"s, {{"/opt/My Browser/chrome", "--a"}}},
        {"title without switches", "renamed title", {{"renamed title"}}},
        {"title without switches keeps its words",
         "sshd: me /dev/pts/0 https://x\0"s,
         {{"sshd: me /dev/pts/0 https://x"}}},
        {"empty", "", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessArguments::splitCommandLine(c.cmdline), c.expected);
    }
    // A value's last word that reads as no host stays in the value.
    for (std::string word : {"data", "v1.2", "x.", ".org", "a..b", "a.b:", "a_b.org"}) {
        // These words probe the edges of what reads as a host: no dot at all, digits as the last
        // part, an empty part at the end, start or middle, a colon without a port, and an
        // underscore.
        SCOPED_TRACE(word);
        EXPECT_EQ(ProcessArguments::splitCommandLine(chromium + " --user-data-dir=/my " + word),
                  (Args{{chromium, "--user-data-dir=/my " + word}}));
    }
}

// A path value holding a blank before a dotted word ("My Config.d"): where the folder
// exists it is read whole, also with an address after it; where nothing of that name
// exists, the dotted word reads as an address as before.
TEST(ProcessArguments, APathValueNamingAFolderKeepsItsDottedWords) {
    qgtest::TempDir home("qg-args");
    const std::string folder = (home.path / "My Config.d" / "chromium").string();
    // The folder has to exist before the split, because the result depends on what is on disk and
    // not on the text alone.
    std::filesystem::create_directories(folder);
    // This path is built the same way but never created, so the split falls at the blank: the
    // value ends at "Gone" and "Config.d/chromium" becomes an argument of its own.
    const std::string gone = (home.path / "Gone Config.d" / "chromium").string();
    const std::string chromium = "/usr/lib/chromium/chromium";
    // The closing zero bytes are s literals, since adding a plain "\0" to a string would append
    // nothing.
    const struct Case {
        const char* name;
        std::string cmdline;
        Args expected;
    } cases[] = {
        {"the folder last",
         chromium + " --remote-debugging-port=0 --user-data-dir=" + folder + "\0\0"s,
         {{chromium, "--remote-debugging-port=0", "--user-data-dir=" + folder}}},
        {"an address after it",
         chromium + " --user-data-dir=" + folder + " example.org\0"s,
         {{chromium, "--user-data-dir=" + folder, "example.org"}}},
        {"a folder that does not exist",
         chromium + " --user-data-dir=" + gone + "\0"s,
         {{chromium, "--user-data-dir=" + (home.path / "Gone").string(), "Config.d/chromium"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessArguments::splitCommandLine(c.cmdline), c.expected);
    }
}

TEST(ProcessArguments, ReadsTheRunningTestsOwnArguments) {
    auto own = ProcessArguments::arguments(getpid());
    // Both checks stop the test on failure, as the lines below dereference the result and take its
    // first element.
    ASSERT_TRUE(own);
    ASSERT_FALSE(own->empty());
    EXPECT_THAT(own->front(), HasSubstr("test-Catalog"));
    EXPECT_EQ(ProcessInspector::arguments(getpid()), own);
    // Neither number can name a process to read: Linux hands out ids from 1 up, and far below
    // INT32_MAX.
    EXPECT_EQ(ProcessArguments::arguments(0), none);
    EXPECT_EQ(ProcessArguments::arguments(INT32_MAX), none);
}

TEST(ProcessInspector, FindsTheUserDataFolder) {
    // A leading ~ is expanded from HOME, so a fixed value makes the expected path "/home/tester/x"
    // hold on each machine.
    setenv("HOME", "/home/tester", 1);
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> expected;
    };
    // Paths are tidied as text: "/a/./b//c/../d/" loses the dot, the double slash, the pair "c/.."
    // and the closing slash, which leaves "/a/b/d". The first switch wins even when its value is
    // empty. In the two-word form the next argument is taken as the value whatever it looks like,
    // and with no next argument there is no folder. A longer switch name that merely starts the
    // same does not match.
    const Case cases[] = {
        {{"app", "--user-data-dir=~/x/"}, "/home/tester/x"},
        {{"app", "--user-data-dir", "/a/./b//c/../d/"}, "/a/b/d"},
        {{"app", "--user-data-dir="}, ""},
        {{"app", "--user-data-dir=", "--user-data-dir=/later"}, ""},
        {{"app", "--user-data-dir"}, std::nullopt},
        {{"app", "--user-data-dir", "--user-data-dir=/b"}, "--user-data-dir=/b"},
        {{"app", "--user-data-dirx=/a"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(ProcessInspector::userDataDir(c.args), c.expected);
    }
}
