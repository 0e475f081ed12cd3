#include "HandOff/ForwardedLaunch.hpp"
#include "HandOff/LaunchInbox.hpp"
#include "Support/AtomicFile.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace qg;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using State = HandOff::FrameReader::State;

namespace {

std::string frameOf(const std::string& body) {
    std::string frame;
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((body.size() >> shift) & 0xff);
    return frame + body;
}

std::string body(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += part + std::string(1, '\0');
    return text;
}

}  // namespace

TEST(HandOff, FramesRoundTripWholeAndByteByByte) {
    const std::vector<ForwardedLaunch> launches = {
        {"/home/u/work dir", {"https://example.org/a b", "", "line\nbreak", "файл.html"}},
        {"/", {}},
        {"/", std::vector<std::string>(HandOff::maxArguments, "https://example.org/")},
        {"/home/u", {"https://example.org/"}, HandOff::newID()},
        {"/", {}, std::string(HandOff::maxID, 'f')},
        {"/home/u", {"https://example.org/"}, "", "sway-7a0f5c1e-token"},
        {"/", {}, HandOff::newID(), "launcher-4211_TIME1203"},
        {"/", {"https://example.org/"}, HandOff::newID(), "sway-token", "evince-4211-host-quillgate-0_TIME12"},
        {"/", {"https://example.org/"}, "", "", "evince-4211-host-quillgate-0_TIME12"},
        {"/", {"https://example.org/"}, HandOff::newID(), "", "", true},
        {"/w", {"https://example.org/", "x"}, "id7", "sway-token", "evince-4211-host-quillgate-0_TIME12", true},
    };
    for (const auto& launch : launches) {
        auto frame = HandOff::encode(launch);
        ASSERT_TRUE(frame);
        HandOff::FrameReader whole;
        EXPECT_EQ(whole.feed(*frame + "trailing bytes are not read"), State::complete);
        EXPECT_EQ(whole.launch(), launch);
        EXPECT_EQ(whole.wanted(), 0u);

        HandOff::FrameReader piecemeal;
        for (size_t i = 0; i + 1 < frame->size(); ++i) {
            ASSERT_EQ(piecemeal.feed(frame->substr(i, 1)), State::reading);
            ASSERT_GT(piecemeal.wanted(), 0u);
        }
        EXPECT_EQ(piecemeal.feed(frame->substr(frame->size() - 1)), State::complete);
        EXPECT_EQ(piecemeal.launch(), launch);
    }
}

// A launch without an id or token goes in the first version's frame, which instances from
// before them read; the second version carries both after the magic.
TEST(HandOff, FramesOfBothVersionsAreRead) {
    EXPECT_EQ(*HandOff::encode({"/w", {"https://example.org/"}}),
              frameOf(body({"quillgate-launch-1", "/w", "https://example.org/"})));
    EXPECT_EQ(*HandOff::encode({"/w", {"https://example.org/"}, "id7"}),
              frameOf(body({"quillgate-launch-2", "id7", "", "/w", "https://example.org/"})));
    // A startup id goes in the third version's, after the id and the token.
    EXPECT_EQ(*HandOff::encode({"/w", {"https://example.org/"}, "id7", "", "app-9-h-x-0"}),
              frameOf(body({"quillgate-launch-3", "id7", "", "app-9-h-x-0", "/w", "https://example.org/"})));
    // A launch handed over again goes in the fourth version's, marked after the startup id.
    EXPECT_EQ(*HandOff::encode({"/w", {"https://example.org/"}, "id7", "", "", true}),
              frameOf(body({"quillgate-launch-4", "id7", "", "", "again", "/w", "https://example.org/"})));
    HandOff::FrameReader older;
    ASSERT_EQ(older.feed(frameOf(body({"quillgate-launch-1", "/w", "https://example.org/"}))), State::complete);
    EXPECT_EQ(older.launch(), (ForwardedLaunch{"/w", {"https://example.org/"}, ""}));

    // Ids are new each time, and bounded.
    EXPECT_NE(HandOff::newID(), HandOff::newID());
    EXPECT_LE(HandOff::newID().size(), HandOff::maxID);
    std::string error;
    EXPECT_FALSE(HandOff::encode({"/", {}, std::string(HandOff::maxID + 1, 'a')}, &error));
    EXPECT_THAT(error, HasSubstr("launch id"));
    for (const auto& frame :
         {frameOf(body({"quillgate-launch-2", "id", "/"})),
          frameOf(body({"quillgate-launch-2", std::string(HandOff::maxID + 1, 'a'), "", "/"})),
          frameOf(body({"quillgate-launch-2", "id", "two\nlines", "/"})), frameOf(body({"quillgate-launch-2", "id"})),
          frameOf(body({"quillgate-launch-3", "id", "", "", "/"})),
          frameOf(body({"quillgate-launch-3", "id", "", "/"})),
          frameOf(body({"quillgate-launch-4", "", "", "", "again", "/"})),
          frameOf(body({"quillgate-launch-4", "id", "", "", "", "/"})),
          frameOf(body({"quillgate-launch-4", "id", "", "", "/"}))}) {
        HandOff::FrameReader reader;
        EXPECT_EQ(reader.feed(frame), State::failed);
        EXPECT_THAT(reader.error(), HasSubstr("not a launch"));
    }
}

TEST(HandOff, AnActivationTokenThatCannotBeCarriedIsLeftOutAndTheLinksStillGo) {
    for (const std::string& token : {std::string("two\nlines"), std::string(HandOff::maxToken + 1, 't')}) {
        auto frame = HandOff::encode({"/", {"https://example.org/"}, "", token});
        ASSERT_TRUE(frame);
        HandOff::FrameReader reader;
        ASSERT_EQ(reader.feed(*frame), State::complete);
        EXPECT_EQ(reader.launch(), (ForwardedLaunch{"/", {"https://example.org/"}, ""}));
    }
}

TEST(HandOff, FramesOverALimitOrDamagedAreRefusedWithAReason) {
    std::string error;
    ForwardedLaunch many{"/", std::vector<std::string>(HandOff::maxArguments + 1, "https://example.org/")};
    EXPECT_FALSE(HandOff::encode(many, &error));
    EXPECT_THAT(error, HasSubstr("at most 100"));
    EXPECT_FALSE(HandOff::encode({"/", {std::string(HandOff::maxBody, 'a')}}, &error));
    EXPECT_THAT(error, HasSubstr("too long"));

    const std::string magic = "quillgate-launch-1";
    struct Case {
        std::string frame;
        std::string reason;
    };
    const std::vector<Case> cases = {
        // A body of one million empty links is refused for their number, not decoded.
        {frameOf(body({magic, "/"}) + std::string(HandOff::maxBody - magic.size() - 3, '\0')), "too many links"},
        {frameOf(body({magic, "/"}) + body(std::vector<std::string>(101, "x"))), "101 given"},
        {frameOf(body({"quillgate-launch-0", "/", "https://example.org/"})), "not a launch"},
        {frameOf(body({magic, "/", "https://example.org/"}).substr(0, magic.size() + 5)),
         "not a launch"},  // no final NUL
        {frameOf(body({magic})), "not a launch"},
        {frameOf(""), "not a launch"},
        {frameOf(body({"quillgate-launch-2", "id", "token"})), "not a launch"},  // no working folder
        {frameOf(body({"quillgate-launch-2", "", "", "/", "https://example.org/"})), "not a launch"},
        {frameOf(body({"quillgate-launch-2", "id", "bad\ttoken", "/"})), "not a launch"},
    };
    for (const auto& c : cases) {
        HandOff::FrameReader reader;
        EXPECT_EQ(reader.feed(c.frame), State::failed) << c.reason;
        EXPECT_THAT(reader.error(), HasSubstr(c.reason));
    }

    // A length over the limit fails on the header alone, before any body is kept.
    HandOff::FrameReader huge;
    EXPECT_EQ(huge.feed(std::string("\x7f\xff\xff\xff", 4)), State::failed);
    EXPECT_THAT(huge.error(), HasSubstr("too long"));

    auto refusal = HandOff::refusal(std::string(2000, 'x'));
    EXPECT_EQ(refusal[0], HandOff::refused);
    EXPECT_EQ(refusal.size(), 1 + HandOff::maxReason);
}

// A refusal travels as its text, which older instances word the same: its code is read
// back from it, whatever the reason goes on to say.
TEST(HandOff, ARefusalsCodeIsReadFromItsText) {
    using HandOff::Refusal;
    const std::vector<std::pair<Refusal, std::string>> codes = {
        {Refusal::notALaunch, ""},
        {Refusal::notALaunchID, ""},
        {Refusal::tooManyLinks, "101"},
        {Refusal::tooLong, ""},
        {Refusal::idTakenWithOtherLinks, "id7"},
        {Refusal::other, "the instance is stopping"},
    };
    for (const auto& [code, detail] : codes) {
        const auto text = HandOff::reason(code, detail);
        EXPECT_EQ(HandOff::codeOf(text), code) << text;
        EXPECT_EQ(HandOff::refusal(text).substr(1), text);
    }
    EXPECT_EQ(HandOff::codeOf("not a launch"), Refusal::notALaunch);
    EXPECT_EQ(HandOff::codeOf("the launch is not a launch"), Refusal::other);

    HandOff::FrameReader reader;
    EXPECT_EQ(reader.feed(frameOf(body({"quillgate-launch-5", "/"}))), State::failed);
    EXPECT_EQ(reader.refusal(), Refusal::notALaunch);
}

// A launch goes in the oldest version that carries it; for an older instance it is cut
// down to what that one's version carries, keeping the rest.
TEST(HandOff, ALaunchGoesInTheOldestVersionThatCarriesIt) {
    using HandOff::Version;
    const ForwardedLaunch full{"/w", {"https://example.org/"}, "id7", "token", "app-9-h-x-0", true};
    struct Case {
        Version version;
        ForwardedLaunch carried;
    };
    const std::vector<Case> cases = {
        {Version::handedAgain, full},
        {Version::withStartupID, {"/w", {"https://example.org/"}, "id7", "token", "app-9-h-x-0"}},
        {Version::withID, {"/w", {"https://example.org/"}, "id7", "token"}},
        {Version::plain, {"/w", {"https://example.org/"}}},
    };
    for (const auto& c : cases) {
        const auto carried = HandOff::carriedBy(full, c.version);
        EXPECT_EQ(carried, c.carried) << int(c.version);
        EXPECT_EQ(HandOff::versionFor(carried), c.version);
    }
    // What cannot be carried does not call for a later version.
    EXPECT_EQ(HandOff::versionFor({"/", {}, "", "two\nlines", "two\nlines"}), Version::plain);
}

TEST(LaunchInbox, KeepsLaunchesOnDiskUntilRemoved) {
    qgtest::TempDir folder{"qg-handoff"};
    const fs::path file = folder.path / "data" / "inbox.json";
    const Timestamp at = Time::fromReferenceSeconds(800000000.0);
    LaunchInbox::Entry a{0, at, {"/work", {"https://example.org/a", "page.html"}}, "org.example.mail"};
    LaunchInbox::Entry b{0, at, {"/", {"https://example.org/b"}}, std::nullopt};
    a.boot = b.boot = LaunchInbox::bootID();
    {
        LaunchInbox inbox(file);
        EXPECT_FALSE(fs::exists(file));
        auto ids = inbox.add({a, b});
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_NE(ids[0], ids[1]);
        a.id = ids[0];
        b.id = ids[1];
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    // What was added is there for the next run, in order, and new ids do not repeat old ones.
    LaunchInbox again(file);
    EXPECT_EQ(again.loadError(), std::nullopt);
    EXPECT_EQ(again.entries(), (std::vector<LaunchInbox::Entry>{a, b}));
    auto later = again.add({LaunchInbox::Entry{0, at, {"/", {"https://example.org/c"}}, std::nullopt}});
    EXPECT_GT(later[0], b.id);

    again.remove({a.id, 999});
    EXPECT_EQ(LaunchInbox(file).entries().size(), 2u);
    again.remove({b.id, later[0]});
    EXPECT_TRUE(again.entries().empty());
    EXPECT_EQ(fs::file_size(file), 0u);  // emptied, so the next launch needs no new file
    EXPECT_TRUE(LaunchInbox(file).entries().empty());
}

// Launches and their removals are appended as lines (a removal is not waited for); a
// start writes the file anew with what it holds. A last line cut short by a stop adds
// nothing, and a file of the first version (one document) is read as before.
TEST(LaunchInbox, AppendsLinesAndReadsEveryVersion) {
    qgtest::TempDir folder{"qg-handoff"};
    const fs::path file = folder.path / "inbox.json";
    auto lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(*AtomicFile::read(file));
        for (std::string line; std::getline(in, line);) out.push_back(line.substr(0, line.find(':')));
        return out;
    };
    {
        LaunchInbox inbox(file);
        auto ids = inbox.add({LaunchInbox::Entry{0, {}, {"/", {"https://example.org/a"}, "A"}, std::nullopt}});
        inbox.add({LaunchInbox::Entry{0, {}, {"/", {"https://example.org/b"}, "B"}, std::nullopt}});
        inbox.remove(ids);
        EXPECT_EQ(lines(), (std::vector<std::string>{R"({"add")", R"({"add")", R"({"done")"}));
    }
    std::ofstream(file, std::ios::app) << R"({"add":{"arguments":["https://example.org/c"],"id":7,"rec)";
    {
        LaunchInbox inbox(file);
        ASSERT_EQ(inbox.entries().size(), 1u);
        EXPECT_EQ(inbox.entries()[0].launch.id, "B");
        EXPECT_EQ(inbox.entries()[0].boot, LaunchInbox::bootID());
        EXPECT_EQ(lines(), (std::vector<std::string>{R"({"add")"}));
        inbox.add({LaunchInbox::Entry{0, {}, {"/", {"https://example.org/d"}, "D"}, std::nullopt}});
        EXPECT_TRUE(LaunchInbox::fileHolds(file, "D"));
    }
    std::ofstream(file) << R"({"launches":[{"arguments":["https://example.org/old"],"id":3,"launchID":"OLD",)"
                        << R"("receivedAt":800000000.0,"workingDirectory":"/"}],"version":1})";
    LaunchInbox old(file);
    EXPECT_EQ(old.loadError(), std::nullopt);
    ASSERT_EQ(old.entries().size(), 1u);
    EXPECT_EQ(old.entries()[0].launch.arguments, std::vector<std::string>{"https://example.org/old"});
    EXPECT_EQ(old.entries()[0].boot, "");  // not known for the first version
    EXPECT_TRUE(LaunchInbox::fileHolds(file, "OLD"));
    EXPECT_GT(old.add({LaunchInbox::Entry{0, {}, {"/", {"https://example.org/e"}}, std::nullopt}})[0], 3u);
}

// A removal the file could not take (a read-only or full disk) is gone from the inbox at
// once, and from the file with the next write that works.
TEST(LaunchInbox, ARemovalTheFileCouldNotTakeIsWrittenLater) {
    qgtest::TempDir folder{"qg-handoff"};
    const fs::path data = folder.path / "data";
    const fs::path file = data / "inbox.json";
    LaunchInbox inbox(file);
    auto ids = inbox.add({LaunchInbox::Entry{0, {}, {"/", {"https://example.org/a"}, "A"}, std::nullopt},
                          LaunchInbox::Entry{0, {}, {"/", {"https://example.org/b"}, "B"}, std::nullopt}});
    // A file where its folder was: nothing can be written to it.
    fs::rename(data, folder.path / "away");
    qgtest::writeFile(data, "in the way");
    EXPECT_THROW(inbox.remove({ids[0]}), FileError);
    EXPECT_FALSE(inbox.holds("A"));
    EXPECT_FALSE(inbox.retry());
    fs::remove(data);
    fs::rename(folder.path / "away", data);
    EXPECT_TRUE(inbox.retry());
    EXPECT_TRUE(inbox.retry());
    EXPECT_FALSE(LaunchInbox::fileHolds(file, "A"));
    EXPECT_TRUE(LaunchInbox::fileHolds(file, "B"));
}

// Launches the file cannot take (here: its folder cannot be made) are kept in the spare
// file, synced before `add` returns; a start reads both, and once the file takes them the
// spare file goes. Launches neither can take are not added.
TEST(LaunchInbox, LaunchesTheFileCannotTakeAreKeptInTheSpareFile) {
    qgtest::TempDir folder{"qg-handoff"};
    const fs::path data = folder.path / "data";
    const fs::path file = data / "inbox.json";
    const fs::path spare = folder.path / "run" / "instance.inbox";
    fs::create_directories(spare.parent_path());
    auto entry = [](const std::string& id) {
        return LaunchInbox::Entry{0, {}, {"/", {"https://example.org/" + id}, id}, std::nullopt};
    };
    qgtest::writeFile(data, "a file, not a folder");
    {
        LaunchInbox inbox(file, spare);
        std::optional<FileError> spared;
        const auto ids = inbox.add({entry("A"), entry("B")}, &spared);
        ASSERT_TRUE(spared);
        EXPECT_THAT(spared->what(), HasSubstr(file.string()));
        EXPECT_TRUE(LaunchInbox::fileHolds(spare, "A"));
        EXPECT_TRUE(LaunchInbox::fileHolds(spare, "B"));
        inbox.remove({ids[0]});
        EXPECT_FALSE(LaunchInbox::fileHolds(spare, "A"));
        EXPECT_TRUE(LaunchInbox::fileHolds(spare, "B"));
        // Neither can take it: not added.
        fs::remove_all(spare.parent_path());
        qgtest::writeFile(spare.parent_path(), "a file, not a folder");
        EXPECT_THROW(inbox.add({entry("C")}), FileError);
        EXPECT_FALSE(inbox.holds("C"));
        fs::remove(spare.parent_path());
        fs::create_directories(spare.parent_path());
        spared.reset();
        inbox.add({entry("D")}, &spared);
        EXPECT_TRUE(spared);
    }
    // A start after a kill has them (B too: the spare file lost, made anew with D, holds
    // what the inbox kept); once the file takes them, the spare file goes.
    EXPECT_EQ(LaunchInbox(file, spare).entries().size(), 2u);
    fs::remove(data);
    fs::create_directories(data);
    {
        LaunchInbox inbox(file, spare);
        ASSERT_EQ(inbox.entries().size(), 2u);
        EXPECT_EQ(inbox.entries()[0].launch.id, "B");
        EXPECT_EQ(inbox.entries()[1].launch.id, "D");
        EXPECT_TRUE(LaunchInbox::fileHolds(file, "B"));
        EXPECT_TRUE(LaunchInbox::fileHolds(file, "D"));
        EXPECT_FALSE(fs::exists(spare));
        std::optional<FileError> spared;
        const auto ids = inbox.add({entry("E")}, &spared);
        EXPECT_FALSE(spared);
        EXPECT_GT(ids[0], inbox.entries()[0].id);
    }
}

// What stands in the file's place and cannot be appended to is written over, for an addition
// and for a removal alike; a pipe nobody reads never holds up the write.
TEST(LaunchInbox, WhatIsNoFileToAppendToIsReplaced) {
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases = {
        {"loop", [](const fs::path& file) { fs::create_symlink(file.filename(), file); }},
        {"pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    };
    for (const auto& [name, put] : cases) {
        SCOPED_TRACE(name);
        qgtest::TempDir folder{"qg-handoff"};
        const fs::path file = folder.path / "inbox.json";
        LaunchInbox inbox(file);
        put(file);
        auto ids = inbox.add({LaunchInbox::Entry{0, {}, {"/", {"https://example.org/a"}, "A"}, std::nullopt},
                              LaunchInbox::Entry{0, {}, {"/", {"https://example.org/b"}, "B"}, std::nullopt}});
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_TRUE(LaunchInbox::fileHolds(file, "A"));
        fs::remove(file);
        put(file);
        EXPECT_NO_THROW(inbox.remove({ids[0]}));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_FALSE(LaunchInbox::fileHolds(file, "A"));
        EXPECT_TRUE(LaunchInbox::fileHolds(file, "B"));
    }
}

// The launch's id is kept with it, so that a launch handed over again is known, also by
// the launching process that reads the file after its instance stopped.
TEST(LaunchInbox, KnowsTheLaunchesItHoldsByTheirIds) {
    qgtest::TempDir folder{"qg-handoff"};
    const fs::path file = folder.path / "inbox.json";
    LaunchInbox inbox(file);
    auto ids = inbox.add({LaunchInbox::Entry{0, {}, {"/", {"https://example.org/a"}, "first"}, std::nullopt},
                          LaunchInbox::Entry{0, {}, {"/", {"https://example.org/b"}}, std::nullopt}});
    EXPECT_TRUE(inbox.holds("first"));
    EXPECT_FALSE(inbox.holds("second"));
    EXPECT_FALSE(inbox.holds(""));  // a launch of no id is never a repeat
    EXPECT_TRUE(LaunchInbox::fileHolds(file, "first"));
    EXPECT_FALSE(LaunchInbox::fileHolds(file, ""));
    EXPECT_EQ(LaunchInbox(file).entries()[0].launch.id, "first");

    inbox.remove({ids[0]});
    EXPECT_FALSE(inbox.holds("first"));
    EXPECT_FALSE(LaunchInbox::fileHolds(file, "first"));
    std::ofstream(file) << "not json";
    EXPECT_FALSE(LaunchInbox::fileHolds(file, "first"));
    EXPECT_FALSE(LaunchInbox::fileHolds(folder.path / "none.json", "first"));
}

TEST(LaunchInbox, ADamagedFileIsMovedAsideAndAFailedWriteAddsNothing) {
    qgtest::TempDir folder{"qg-handoff"};
    const fs::path file = folder.path / "inbox.json";
    std::ofstream(file) << R"({"version": 1, "launches": [{"id": 1}]})";
    LaunchInbox inbox(file);
    ASSERT_TRUE(inbox.loadError());
    EXPECT_THAT(*inbox.loadError(), HasSubstr("inbox.json"));
    EXPECT_TRUE(inbox.entries().empty());
    EXPECT_TRUE(fs::exists(folder.path / "inbox.json.corrupt"));

    // A file where the inbox's folder should be: nothing can be written.
    std::ofstream(folder.path / "blocked") << "";
    LaunchInbox blocked(folder.path / "blocked" / "inbox.json");
    EXPECT_THROW(blocked.add({LaunchInbox::Entry{0, {}, {"/", {"https://example.org/"}}, std::nullopt}}), FileError);
    EXPECT_TRUE(blocked.entries().empty());
}

// A damaged file loses none of the launches it holds: each line is read on its own, the
// file goes aside as it was (named in the load error) and is written anew with the
// launches of the lines that read.
TEST(LaunchInbox, ADamagedFileKeepsEveryLineThatReads) {
    const std::string kept =
        R"({"add":{"arguments":["https://example.org/kept"],"id":4,"launchID":"K","receivedAt":800000000.0,)"
        R"("workingDirectory":"/"}})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"garbage", kept + "\n" + "this is not an inbox\n"},
        {"garbage first", "this is not an inbox\n" + kept + "\n"},
        {"torn last line", kept + "\n" + R"({"add":{"arguments":["https://example.org/torn"],"id":5,"rec)"},
        {"NUL bytes", kept + "\n" + std::string(4096, '\0')},
        {"NUL bytes first", std::string(4096, '\0') + "\n" + kept + "\n"},
        {"a byte that is not UTF-8", kept + "\n" + R"({"add":{"arguments":["https://example.org/)" + "\xff" +
                                         R"("],"id":6,"receivedAt":800000000.0,"workingDirectory":"/"}})" + "\n"},
        {"an array nested a million deep", kept + "\n" + std::string(1000000, '[') + "\n"},
        {"an object nested a million deep", std::string(1000000, '{') + "\n" + kept + "\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        qgtest::TempDir folder{"qg-handoff"};
        const fs::path file = folder.path / "inbox.json";
        const fs::path aside = folder.path / "inbox.json.corrupt";
        AtomicFile::write(file, text);
        LaunchInbox inbox(file);
        ASSERT_EQ(inbox.entries().size(), 1u);
        EXPECT_EQ(inbox.entries()[0].launch.arguments, std::vector<std::string>{"https://example.org/kept"});
        ASSERT_TRUE(inbox.loadError());
        EXPECT_THAT(*inbox.loadError(), HasSubstr(aside.string()));
        EXPECT_EQ(AtomicFile::read(aside, 4u << 20), text);
        EXPECT_TRUE(LaunchInbox::fileHolds(file, "K"));
        inbox.add({LaunchInbox::Entry{0, {}, {"/", {"https://example.org/new"}, "N"}, std::nullopt}});
        EXPECT_EQ(LaunchInbox(file).entries().size(), 2u);
        EXPECT_EQ(LaunchInbox(file).loadError(), std::nullopt);
    }
    // Nothing but a damaged line: nothing kept, and the file still set aside and named.
    qgtest::TempDir folder{"qg-handoff"};
    const fs::path file = folder.path / "inbox.json";
    AtomicFile::write(file, "{\"add\":");
    LaunchInbox inbox(file);
    EXPECT_TRUE(inbox.entries().empty());
    ASSERT_TRUE(inbox.loadError());
    EXPECT_TRUE(fs::exists(folder.path / "inbox.json.corrupt"));
}

// Arguments, folders and names that are not UTF-8 (a command line may hold any bytes)
// are kept, escaped, and read back as they were.
TEST(LaunchInbox, KeepsTextThatIsNotUTF8) {
    qgtest::TempDir folder{"qg-handoff"};
    const fs::path file = folder.path / "inbox.json";
    LaunchInbox::Entry entry{0,
                             {},
                             {"/tmp/caf\xe9", {"https://example.org/\xff%41\xc3", "https://example.org/ok"}, "L"},
                             std::string("app\x80")};
    LaunchInbox inbox(file);
    const auto ids = inbox.add({entry});
    const auto text = *AtomicFile::read(file);
    EXPECT_EQ(text.find('\xff'), std::string::npos);
    const LaunchInbox again(file);
    EXPECT_EQ(again.loadError(), std::nullopt);
    ASSERT_EQ(again.entries().size(), 1u);
    const auto read = again.entries()[0];
    EXPECT_EQ(read.id, ids[0]);
    EXPECT_EQ(read.launch, entry.launch);
    EXPECT_EQ(read.sourceApp, entry.sourceApp);
    EXPECT_TRUE(LaunchInbox::fileHolds(file, "L"));
}
