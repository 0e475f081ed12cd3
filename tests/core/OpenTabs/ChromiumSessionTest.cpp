/*
 * Checks what can be learned about Chromium's open windows and addresses from a profile's session
 * files, without asking the browser. Small helpers build session bytes by hand, so the parsers run
 * on input known to the byte. Further tests put such bytes into temporary profile folders to check
 * which file is chosen, how much of it is read and which profile each window id goes to. The last
 * test starts a headless Chromium and compares the files it writes with what DevTools reports.
 */
#include "OpenTabs/ChromiumSession.hpp"

#include "OpenTabs/DevToolsSession.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"
#include "support/HeadlessChromium.hpp"
#include "support/RequireTool.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qg;
using namespace std::chrono_literals;
using qgtest::profile;
using qgtest::TempDir;
using IDs = std::set<std::int64_t>;
namespace fs = std::filesystem;

namespace {

// Little-endian whatever the machine's own byte order: le32(3) gives 03 00 00 00. The braces pick
// the string constructor that takes a list of characters, so zero bytes are kept.
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
            static_cast<char>(v >> 24 & 0xFF)};
}

// A record: 16-bit length, command id, payload of 32-bit values.
std::string command(int id, std::vector<std::int32_t> values, int length = -1) {
    // The length covers the id byte and the payload but not its own two bytes: placed(1, 3) has 8
    // payload bytes, so its length is 9 and the whole record takes 11 bytes.
    std::string payload;
    for (auto v : values) payload += le32(static_cast<std::uint32_t>(v));
    if (length < 0) length = static_cast<int>(payload.size()) + 1;
    // A length given by the caller cuts or zero-fills the payload to fit, so the framing stays
    // intact and just the content is off: command(0, {1, 3}, 8) keeps 7 of its 8 payload bytes.
    // The length must be at least 1, since 0 would turn into a huge size here.
    payload.resize(static_cast<std::size_t>(length - 1), '\0');
    return std::string{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)} + static_cast<char>(id) +
           payload;
}

std::string snss(const std::vector<std::string>& records) {
    std::string bytes = "SNSS" + le32(3);
    for (const auto& r : records) bytes += r;
    return bytes;
}

// The window comes before the tab in the payload. Swapping the two would still give a well-formed
// record, but one that opens the wrong window.
std::string placed(int window, int tab) { return command(0, {window, tab}); }
std::string tabClosed(int tab) { return command(16, {tab}); }
std::string windowClosed(int window) { return command(17, {window}); }

// The length is the caller's claim and is not checked against the text, which lets a case claim 40
// bytes for a text of 12.
std::string stored(const std::string& text, std::uint32_t length) { return le32(length) + text; }

}  // namespace

TEST(ChromiumSessionFile, OpenWindowIDs) {
    struct Case {
        const char* name;
        std::string bytes;
        IDs open;
    };
    // Two records of 11 bytes; without the last 3 bytes the second has 8 left and must be dropped,
    // while window 1 from the first still counts.
    const std::string cut = snss({placed(1, 3), placed(2, 4)});
    // A window is open while some tab is placed in it: closing tab 3, or moving it to window 4,
    // empties window 1, and placing the tab again brings the window back. A closed window stays
    // closed even when its close record comes before the placement. Unknown commands are stepped
    // over by their length, but a zero length, which leaves no room for an id, ends the walk with
    // what was found so far.
    const std::vector<Case> cases{
        {"header only", snss({}), {}},
        {"seven bytes", std::string("SNSS\3\0\0", 7), {}},
        {"wrong magic", "SNSX" + le32(3) + placed(1, 3), {}},
        {"placed", snss({placed(1, 3), placed(1, 5), placed(2, 6)}), {1, 2}},
        {"tab closed", snss({placed(1, 3), tabClosed(3)}), {}},
        {"tab placed again", snss({placed(1, 3), tabClosed(3), placed(1, 3)}), {1}},
        {"window closed first", snss({windowClosed(2), placed(2, 3)}), {}},
        {"tab moved", snss({placed(1, 3), placed(4, 3)}), {4}},
        {"one byte short", snss({command(0, {1, 3}, 8)}), {}},
        {"other commands stepped over", snss({command(9, {7, 7, 7}), placed(5, 1), command(200, {})}), {5}},
        {"cut in the last record", cut.substr(0, cut.size() - 3), {1}},
        {"zero length ends the walk", snss({placed(1, 3), std::string("\0\0", 2), placed(2, 4)}), {1}},
        {"negative ids", snss({placed(-5, 3)}), {-5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChromiumSessionFile::openWindowIDs(c.bytes), c.open);
    }
}

TEST(ChromiumSession, AddressScan) {
    using URLs = std::set<std::string>;
    // Read as a little-endian length these four bytes give a number far above 8192, so the first
    // real length is found only by moving on from the start.
    const std::string p = "junk";
    const std::string ten = "http://a.b";  // 10 bytes
    // The part before the padding takes 10 bytes, so 8182 more make exactly 8192, the longest
    // length accepted.
    const std::string long8192 = "https://x/" + std::string(8182, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        URLs found;
    };
    // Lengths from 10 to 8192 are accepted, so 9 and 8193 lie just outside. In the overrun case 40
    // bytes are claimed where 34 are left: 12 of text, then 4 and 18 of the next entry. The scan
    // has to resume one byte further on; skipping the claimed length would lose the second
    // address.
    const std::vector<Case> cases{
        {"ten bytes", std::string(10, 'h'), {}},
        {"length 10 and 8192", p + stored(ten, 10) + stored(long8192, 8192), {ten, long8192}},
        {"length 9", p + stored("http://a.", 9) + "zz", {}},
        {"length 8193", p + stored(long8192 + "b", 8193), {}},
        {"runs past the end, then one byte on",
         p + stored("http://a.b/c", 40) + stored("http://ok.example/", 18),
         {"http://ok.example/"}},
        {"capital scheme", p + stored("HTTP://a.example/", 17), {}},
        {"blank and tab", p + stored("http://a b.example", 18) + stored("http://a\tb.example", 18), {}},
        {"fragments folded",
         p + stored("https://x.example/#1", 20) + stored("https://x.example/#2", 20),
         {"https://x.example/"}},
        {"invalid UTF-8", p + stored("http://x.example/\xFF", 18), {}},
        {"not a web scheme", p + stored("httpx://a.example/", 18), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChromiumSession::urlsIn(c.bytes), c.found);
    }
}

TEST(ChromiumSession, CurrentSessionFile) {
    TempDir dir;
    // A folder without any session file is an ordinary state: it gives no file and no addresses,
    // and throws nothing.
    EXPECT_EQ(ChromiumSession::currentSessionFile(dir.path), std::nullopt);
    EXPECT_TRUE(ChromiumSession::urls(dir.path).empty());
    auto current = dir.write("Current Session", "xxxx" + stored("https://current.example/", 24));
    EXPECT_EQ(ChromiumSession::currentSessionFile(dir.path), current);
    EXPECT_EQ(ChromiumSession::urls(dir.path), std::set<std::string>{"https://current.example/"});
    // The later modification wins, whatever the names say.
    auto older = dir.write("Sessions/Session_2", "xxxx" + stored("https://older.example/", 22));
    auto newer = dir.write("Sessions/Session_1", "xxxx" + stored("https://newer.example/", 22));
    // Written last, yet not chosen: a Tabs file is no candidate, however new it is.
    dir.write("Sessions/Tabs_9", "");
    // The files are written within moments of each other, so the hour makes the order of their
    // times certain. Session_2 has the higher number and must still lose.
    fs::last_write_time(older, fs::file_time_type::clock::now() - 1h);
    EXPECT_EQ(ChromiumSession::currentSessionFile(dir.path), newer);
    EXPECT_EQ(ChromiumSession::urls(dir.path), std::set<std::string>{"https://newer.example/"});
}

TEST(ChromiumSession, OnlyTheBeginningOfARegularFileIsRead) {
    TempDir dir;
    // The newest session file is a pipe nobody writes to, then a link to a device.
    fs::create_directories(dir / "Sessions");
    // Opening a pipe for reading normally waits for a writer, so a reader that did not look at the
    // file's type would hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "Sessions/Session_1").c_str(), 0600), 0);
    EXPECT_EQ(ChromiumSession::readCapped(dir / "Sessions/Session_1"), std::nullopt);
    EXPECT_TRUE(ChromiumSession::urls(dir.path).empty());
    fs::remove(dir / "Sessions/Session_1");
    // The device never reports an end, so reading until the end would not finish. The link has a
    // session file's name, which means the name alone must not decide.
    fs::create_symlink("/dev/zero", dir / "Sessions/Session_1");
    EXPECT_TRUE(ChromiumSession::urls(dir.path).empty());

    auto big = dir.write("Big", "xxxx" + stored("https://first.example/", 22));
    // Growing the file fills it with zero bytes up to 100 past the cap. The address at the front
    // stays within the part that is read.
    fs::resize_file(big, ChromiumSession::readCap + 100);
    auto bytes = ChromiumSession::readCapped(big);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), ChromiumSession::readCap);
    EXPECT_EQ(ChromiumSession::urlsIn(*bytes), std::set<std::string>{"https://first.example/"});
}

TEST(ChromiumSessionFile, OwnersAndNotes) {
    TempDir dir;
    auto work = profile("Profile 1", "Work", dir / "Profile 1");
    auto home = profile("Default", "Home", dir / "Default");
    auto fresh = profile("Profile 2", "Fresh", dir / "Profile 2");
    auto empty = profile("Profile 3", "Empty", dir / "Profile 3");
    // Both session files of a profile count, not just the newest: windows 7 and 8 come from this
    // one and 9 from the next.
    dir.write("Profile 1/Sessions/Session_1", snss({placed(7, 1), placed(8, 2)}));
    dir.write("Profile 1/Sessions/Session_2", snss({placed(9, 3)}));
    // Window 7 is claimed by two profiles. Profile 1 stands earlier in the list passed below and
    // keeps it, so Default is left with window 10.
    dir.write("Default/Sessions/Session_1", snss({placed(7, 1), placed(10, 2)}));
    dir.write("Profile 3/Sessions/Tabs_1", snss({placed(11, 1)}));
    // The expected value holds the owner of each window, then the profiles whose files cannot be
    // read, then those without a session file. Nothing is written for Profile 2, and Profile 3 has
    // a Tabs file alone, so both fall into the last group.
    auto owners = ChromiumSessionFile::owners({work, home, fresh, empty});
    EXPECT_EQ(
        owners,
        (ChromiumSessionFile::Owners{
            {{7, "Profile 1"}, {8, "Profile 1"}, {9, "Profile 1"}, {10, "Default"}}, {}, {"Profile 2", "Profile 3"}}));
    // A profile found in the list is shown by its name with the id in brackets, while an id that
    // matches none, such as Gone, stands by itself. Profiles with the same trouble share one note.
    EXPECT_EQ(ChromiumSessionFile::notes({{}, {"Gone", "Default"}, {"Profile 1"}}, {work, home}),
              (std::vector<std::string>{
                  "session files unreadable for Gone, Home [Default] (check the permissions of the profile's "
                  "Sessions folder)",
                  "no session file yet for Work [Profile 1] (written a few seconds after a change, never while "
                  "Chrome's \u201CRestore pages?\u201D bubble is open)"}));
    EXPECT_TRUE(ChromiumSessionFile::notes({}, {work}).empty());
}

TEST(ChromiumSessionFile, AFolderThatMayNotBeReadGivesItsNote) {
    TempDir dir;
    ::chmod(dir.path.c_str(), 0755);
    auto locked = profile("Profile 1", "Work", dir / "Profile 1");
    auto unreadableFile = profile("Profile 2", "Play", dir / "Profile 2");
    dir.write("Profile 1/Sessions/Session_1", snss({placed(1, 1)}));
    auto file = dir.write("Profile 2/Sessions/Session_1", snss({placed(2, 1)}));
    // These folders must let other users through, or the child that gives up root would be stopped
    // here and not at the folder and the file locked below.
    for (const char* folder : {"Profile 1", "Profile 2", "Profile 2/Sessions"}) ::chmod((dir / folder).c_str(), 0755);
    ::chmod((dir / "Profile 1/Sessions").c_str(), 0);
    ::chmod(file.c_str(), 0);
    const std::vector<BrowserProfile> profiles{locked, unreadableFile};
    auto check = [&] {
        // Both a locked folder and a locked file must count as unreadable; taking either for a
        // missing session file would give the user the wrong note.
        return ChromiumSessionFile::owners(profiles) == ChromiumSessionFile::Owners{{}, {"Profile 1", "Profile 2"}, {}};
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    // Root reads everything: the check runs in a child that has given up root.
    pid_t child = ::fork();
    // The group is changed first, because setgid would be refused once the user is no longer root.
    // Exit code 2 sets a failed switch apart from the check's own 0 and 1. Leaving through _exit
    // keeps the child from returning into the test and destroying its copies of the parent's
    // objects.
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ChromiumSession, FilesWrittenByARealChromium) {
    QG_REQUIRE_TOOL(qgtest::HeadlessChromium::program);
    qgtest::HeadlessChromium browser;
    auto port = browser.devToolsPort();
    ASSERT_TRUE(port);
    auto session = CDP::Session::open({.port = *port}, CDP::deadlineAfter(qgtest::patience));
    std::map<std::string, std::int64_t> windowOf;  // address → window id, as DevTools tells it
    for (const std::string address : {"http://127.0.0.1:9/one", "http://127.0.0.1:9/two#part"}) {
        std::string id = session.call("Target.createTarget", {{"url", address}, {"newWindow", true}})["targetId"];
        windowOf[address] = session.call("Browser.getWindowForTarget", {{"targetId", id}})["windowId"];
    }
    // If both addresses had opened in one window, finding a single id would satisfy both window
    // checks below.
    ASSERT_NE(windowOf["http://127.0.0.1:9/one"], windowOf["http://127.0.0.1:9/two#part"]);

    const fs::path profileDir = fs::path(browser.dataDir()) / "Default";
    auto ids = [&] {
        IDs all;
        for (const auto& [window, owner] : ChromiumSessionFile::owners({profile("Default", "Me", profileDir)}).byWindow)
            all.insert(window);
        return all;
    };
    // The browser writes its session a moment after a change.
    ASSERT_TRUE(qgtest::waitUntil([&] {
        // Ids and addresses are read from disk afresh in each round, and the four conditions must
        // hold in the same one. The second address is looked for without its fragment, which the
        // scan drops.
        auto open = ids();
        auto urls = ChromiumSession::urls(profileDir);
        return open.contains(windowOf["http://127.0.0.1:9/one"]) &&
               open.contains(windowOf["http://127.0.0.1:9/two#part"]) && urls.contains("http://127.0.0.1:9/one") &&
               urls.contains("http://127.0.0.1:9/two");
    })) << "session file never listed both windows";
    EXPECT_FALSE(ChromiumSession::urls(profileDir).contains("http://127.0.0.1:9/two#part"));
}
