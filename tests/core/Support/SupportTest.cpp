#include "Support/AppendFile.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/Regex.hpp"
#include "Support/Time.hpp"
#include "Support/UnicodeText.hpp"
#include "support/Files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

using namespace qg;
namespace fs = std::filesystem;

namespace {
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
}
}  // namespace

TEST(AtomicFile, WritesPrivatelyAndReplacesWhole) {
    qgtest::TempDir dir;
    auto file = dir / "data" / "x.json";
    AtomicFile::write(file, "one");
    AtomicFile::write(file, "two");
    EXPECT_EQ(AtomicFile::read(file), "two");
    EXPECT_EQ(modeOf(dir / "data"), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data"), fs::directory_iterator{}), 1);  // no temporaries left
    EXPECT_FALSE(AtomicFile::read(dir / "missing"));
    EXPECT_TRUE(AtomicFile::moveAside(file));
    EXPECT_EQ(AtomicFile::read(dir / "data" / "x.json.corrupt"), "two");
    EXPECT_THROW(AtomicFile::read(dir / "data" / "x.json.corrupt", 2), FileError);
}

TEST(AtomicFile, ReadsOnlyRegularFilesAndSaysWhatElseItFound) {
    qgtest::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.json").c_str(), 0600), 0);  // nobody writes: a blocking open would wait forever
    fs::create_symlink("/dev/zero", dir / "zero.json");
    fs::create_symlink("/dev/urandom", dir / "random.json");
    fs::create_directory(dir / "folder.json");
    struct Case {
        const char* name;
        const char* problem;
    };
    for (const auto& c : {Case{"pipe.json", "it is a named pipe, not a regular file"},
                          Case{"zero.json", "it is a character device, not a regular file"},
                          Case{"random.json", "it is a character device, not a regular file"},
                          Case{"folder.json", "it is a folder, not a regular file"}}) {
        SCOPED_TRACE(c.name);
        try {
            AtomicFile::read(dir / c.name);
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.what(), "Could not read " + (dir / c.name).string() + ": " + c.problem);
        }
    }

    // A link to a device is set aside and replaced itself; the device stays.
    ASSERT_TRUE(AtomicFile::moveAside(dir / "zero.json"));
    AtomicFile::write(dir / "random.json", "{}");
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));
    EXPECT_TRUE(fs::is_character_file("/dev/urandom"));
    EXPECT_TRUE(fs::is_symlink(dir / "zero.json.corrupt"));
    EXPECT_EQ(AtomicFile::read(dir / "random.json"), "{}");

    // A file larger than the limit is refused by its size, before anything is read.
    {
        std::ofstream(dir / "big.json") << "x";
        fs::resize_file(dir / "big.json", uintmax_t(1) << 30);  // sparse
        try {
            AtomicFile::read(dir / "big.json", size_t(4) << 20);
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.what(), "Could not read " + (dir / "big.json").string() + ": it is larger than 4 MB");
        }
    }

    // A link to a regular file is read, unless links are refused (other programs' files).
    AtomicFile::write(dir / "real.json", "{}");
    fs::create_symlink(dir / "real.json", dir / "link.json");
    EXPECT_EQ(AtomicFile::read(dir / "link.json"), "{}");
    EXPECT_THROW(AtomicFile::read(dir / "link.json", 100, AtomicFile::Links::refuse), FileError);
    EXPECT_EQ(AtomicFile::read(dir / "real.json", 100, AtomicFile::Links::refuse), "{}");
}

TEST(AtomicFile, WritesThroughALinkAndNeverReplacesASetAsideCopy) {
    qgtest::TempDir dir;
    // A dotfiles setup: the data folder holds a link to a file kept elsewhere.
    AtomicFile::write(dir / "dotfiles" / "x.json", "old");
    fs::create_directories(dir / "data");
    fs::create_symlink("../dotfiles/x.json", dir / "data" / "x.json");
    auto stamp = AtomicFile::write(dir / "data" / "x.json", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "data" / "x.json"));
    EXPECT_EQ(AtomicFile::read(dir / "dotfiles" / "x.json"), "new");
    EXPECT_EQ(AtomicFile::stamp(dir / "data" / "x.json"), stamp);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data"), fs::directory_iterator{}), 1);  // no temporaries

    // Each copy set aside gets a name of its own; the link's target is what moves.
    std::vector<fs::path> copies;
    for (const char* text : {"first", "second", "third"}) {
        AtomicFile::write(dir / "data" / "x.json", text);
        auto copy = AtomicFile::setAside(dir / "data" / "x.json");
        ASSERT_TRUE(copy);
        copies.push_back(*copy);
    }
    EXPECT_EQ(copies, (std::vector<fs::path>{dir / "dotfiles" / "x.json.corrupt", dir / "dotfiles" / "x.json.corrupt.1",
                                             dir / "dotfiles" / "x.json.corrupt.2"}));
    EXPECT_EQ(AtomicFile::read(copies[0]), "first");
    EXPECT_EQ(AtomicFile::read(copies[2]), "third");
    EXPECT_TRUE(fs::is_symlink(dir / "data" / "x.json"));
    EXPECT_FALSE(AtomicFile::setAside(dir / "data" / "x.json"));  // nothing left to set aside
    EXPECT_FALSE(AtomicFile::read(dir / "data" / "x.json"));      // a dangling link is no file yet
    AtomicFile::write(dir / "data" / "x.json", "again");
    EXPECT_EQ(AtomicFile::read(dir / "dotfiles" / "x.json"), "again");

    // A link that leads round in a loop is itself what is set aside, cleaned beside and replaced.
    fs::create_symlink("loop.json", dir / "data" / "loop.json");
    EXPECT_THROW(AtomicFile::read(dir / "data" / "loop.json"), FileError);
    EXPECT_EQ(AtomicFile::removeLeftovers(dir / "data" / "loop.json"), 0);
    EXPECT_EQ(AtomicFile::setAside(dir / "data" / "loop.json"), dir / "data" / "loop.json.corrupt");
    EXPECT_TRUE(fs::is_symlink(dir / "data" / "loop.json.corrupt"));
    fs::create_symlink("loop.json", dir / "data" / "loop.json");
    AtomicFile::write(dir / "data" / "loop.json", "written");
    EXPECT_EQ(AtomicFile::read(dir / "data" / "loop.json", 1 << 10, AtomicFile::Links::refuse), "written");
}

// A file of our own bookkeeping is never written through a symbolic link: whatever is at
// its name and is no regular file (a link, wherever it leads; a pipe with a reader, a
// folder) is set aside as it is and its owner told, a new file is made with what the whole
// file holds, and what a link led to stays as it was. A folder that cannot be set aside
// stops the write.
TEST(AppendFile, WhatIsNoRegularFileAtItsNameIsSetAsideNeverWrittenThrough) {
    qgtest::TempDir dir;
    const auto file = dir / "note";
    const auto mine = dir / "mine.txt";
    std::vector<std::string> told;
    AppendFile lines(file, [&](const std::string& said) { told.push_back(said); });
    int reader = -1;
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a symbolic link", [&] { fs::create_symlink(mine, file); }},
        {"a named pipe",
         [&] {
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
             reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
         }},
        {"a folder", [&] { fs::create_directories(file / "inside"); }},
    };
    for (const auto& [kind, put] : cases) {
        SCOPED_TRACE(kind);
        fs::remove_all(dir.path);
        fs::create_directories(dir.path);
        qgtest::writeFile(mine, "my own notes\n");
        told.clear();
        lines.append("one\n", false, [] { return std::string("one\n"); });
        // Put in the place of the file open.
        fs::remove(file);
        put();
        // Appended, written anew, emptied: each time the file at the name is ours.
        lines.append("two\n", false, [] { return std::string("one\ntwo\n"); });
        EXPECT_EQ(AtomicFile::read(file, 1 << 10, AtomicFile::Links::refuse), "one\ntwo\n");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], file.string() + " was " + kind +
                               ", not a regular file: set aside as note.corrupt, and a new one made");
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "note.corrupt")));
        fs::remove(file);
        put();
        lines.write("three\n", false);
        EXPECT_EQ(AtomicFile::read(file, 1 << 10, AtomicFile::Links::refuse), "three\n");
        fs::remove(file);
        put();
        lines.empty();
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        EXPECT_EQ(told.size(), 3u);
        EXPECT_EQ(qgtest::readFile(mine), "my own notes\n");
        if (reader >= 0) ::close(reader);
        reader = -1;
        lines.close();
    }
    // A folder that cannot be set aside: every name it would go to is taken.
    fs::create_directories(file / "inside");
    for (int i = 0; i < 1000; ++i)
        qgtest::writeFile(file.string() + ".corrupt" + (i > 0 ? "." + std::to_string(i) : ""), "");
    EXPECT_THROW(lines.append("four\n", false, [] { return std::string("four\n"); }), FileError);
    EXPECT_THROW(lines.empty(), FileError);
    EXPECT_THROW(lines.setAsideWhatIsNoFile(), FileError);
}

TEST(Time, ReferenceDateAndIso8601) {
    auto t = Time::fromReferenceSeconds(0);
    EXPECT_EQ(Time::iso8601(t, "UTC"), "2001-01-01T00:00:00Z");
    EXPECT_DOUBLE_EQ(Time::toReferenceSeconds(Time::fromReferenceSeconds(123456.5)), 123456.5);
    auto summer = Time::parseISO8601("2026-07-01T12:00:00+02:00");
    ASSERT_TRUE(summer);
    EXPECT_EQ(Time::iso8601(*summer, "Europe/Berlin"), "2026-07-01T12:00:00+02:00");
    EXPECT_EQ(Time::iso8601(*summer, "America/New_York"), "2026-07-01T06:00:00-04:00");
    EXPECT_EQ(Time::parseISO8601("2026-07-01T10:00:00Z"), summer);
    EXPECT_EQ(Time::parseISO8601("2026-07-01T10:00:00.000Z"), summer);
    // Days a month does not have are no dates (not rolled into the next month).
    EXPECT_EQ(Time::iso8601(*Time::parseISO8601("2024-02-29T00:00:00Z"), "UTC"), "2024-02-29T00:00:00Z");
    EXPECT_EQ(Time::iso8601(*Time::parseISO8601("2000-02-29T00:00:00Z"), "UTC"), "2000-02-29T00:00:00Z");
    for (const char* bad : {"", "2026-07-01", "2026-07-01T10:00:00", "2026-13-01T10:00:00Z", "2026-07-01T10:00:00+2",
                            "tomorrow", "2020-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
                            "2026-04-31T00:00:00Z", "2026-11-31T12:00:00+01:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Time::parseISO8601(bad));
    }
}

// Times beyond what the clock holds (about 1678 to 2262) never overflow the conversion.
TEST(Time, ReferenceSecondsOutsideTheClocksRange) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const Timestamp last = Timestamp::max(), first = Timestamp::min();
    struct Case {
        double seconds;
        bool representable;
        std::optional<Timestamp> heldTo;  // the clamped value, when not representable
    };
    const std::vector<Case> cases = {
        {8.0e9, true, std::nullopt},   // 2254
        {-2.0e9, true, std::nullopt},  // 1937
        {9.3e9, false, last},          // 2295
        {1e300, false, last},
        {-1e300, false, first},
        {inf, false, last},
        {-inf, false, first},
        {nan, false, Time::fromReferenceSeconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        auto checked = Time::checkedFromReferenceSeconds(c.seconds);
        EXPECT_EQ(checked.has_value(), c.representable);
        auto held = Time::fromReferenceSeconds(c.seconds);
        if (c.representable) {
            EXPECT_NEAR(Time::toReferenceSeconds(*checked), c.seconds, 1e-3);
            EXPECT_EQ(held, *checked);
        } else {
            // Within a second of the clock's end, on the side the number lies.
            EXPECT_LT(std::chrono::abs(held - *c.heldTo), std::chrono::seconds(2));
        }
    }
    // A far-future expiry in ISO form is held as well.
    auto never = Time::parseISO8601("9999-12-31T23:59:59Z");
    ASSERT_TRUE(never);
    EXPECT_LT(std::chrono::abs(*never - last), std::chrono::seconds(2));
}

TEST(Regex, SearchesWithOptionsAndCachesFailures) {
    EXPECT_TRUE(Regex::search("github\\.com/org", "https://GitHub.com/org/x", {.caseInsensitive = true}));
    EXPECT_FALSE(Regex::search("github\\.com/org", "https://GitHub.com/org/x"));
    EXPECT_FALSE(Regex::isValid("(unclosed"));
    EXPECT_FALSE(Regex::search("(unclosed", "(unclosed"));
    EXPECT_EQ(Regex::replaceAll("/amp/(.*)", "https://e.com/amp/story", "/$1"), "https://e.com/story");
    auto groups = Regex::firstMatch("(\\d+)-(x)?", "id 42-");
    ASSERT_TRUE(groups);
    EXPECT_EQ(*groups, (std::vector<std::string>{"42-", "42", ""}));
    EXPECT_EQ(Regex::escape("a.b*(c)"), "a\\.b\\*\\(c\\)");
}

TEST(Regex, CatastrophicPatternGivesUpInsteadOfHanging) {
    std::string text(40, 'a');
    text += '!';
    // Exponential backtracking: without a limit this takes far longer than any routing step.
    EXPECT_FALSE(Regex::search("^(a+)+$", text));
    EXPECT_FALSE(Regex::replaceAll("^(a+)+$", text, "x"));
}

TEST(Regex, MatchSpanIsInUTF8Bytes) {
    EXPECT_EQ(Regex::firstMatchSpan("b+", "\u00FC\U0001F600abbc"), (Regex::Span{7, 9}));
    EXPECT_EQ(Regex::firstMatchSpan("X", "x", {.caseInsensitive = true}), (Regex::Span{0, 1}));
    EXPECT_EQ(Regex::firstMatchSpan("y", "x"), std::nullopt);
    EXPECT_EQ(Regex::firstMatchSpan("(", "("), std::nullopt);
}

TEST(UnicodeText, LowercasingAndScalars) {
    EXPECT_EQ(UnicodeText::lowercased("ABC.Def"), "abc.def");
    EXPECT_EQ(UnicodeText::lowercased("\u00DC\u0130\u041C"), "\u00FCi\u0307\u043C");  // full lowercasing
    EXPECT_EQ(UnicodeText::scalars("a\xFF"
                                   "b"),
              U"a\uFFFDb");
    EXPECT_EQ(UnicodeText::utf8(U"\U0001F600"), "\U0001F600");
    EXPECT_FALSE(UnicodeText::isValidUTF8("\xC3"));
    EXPECT_TRUE(UnicodeText::isAlphabetic(U'\u4E2D'));
    EXPECT_FALSE(UnicodeText::isAlphabetic(U'\u0301'));
}
