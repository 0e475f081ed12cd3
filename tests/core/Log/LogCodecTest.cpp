#include "Log/DecisionLog.hpp"
#include "Support/AtomicFile.hpp"
#include "support/DecisionLogFixture.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace qg;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;
using qgtest::t0;
using LogCodecTest = qgtest::DecisionLogFixture;

// Entries are written as the JSON library writes them (compact, slashes escaped, text
// that is not UTF-8 replaced), whatever their text holds, and read back as they were.
TEST_F(LogCodecTest, EntriesAreWrittenAsTheJSONLibraryWritesThem) {
    const std::vector<std::string> texts{
        "",
        "plain/with/slashes",
        "quote \" and backslash \\ and tab\t",
        std::string("control \x01 nul \0 delete \x7f", 24),
        "rule “Docs” é 😀",
        "invalid \xff byte",
        "cut \xe2\x80",
        "surrogate \xed\xa0\x80",
        "overlong \xc0\xaf",
    };
    auto log = open();
    std::vector<UUID> ids;
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto& text = texts[i];
        auto id = log.record({URL::unreadable("x:" + text), text, text, t0});
        // Targets with each of their parts, and without.
        BrowserTarget target{text, text, text, i % 2 == 0};
        if (i % 3 == 1) target = BrowserTarget{"org.mozilla.firefox", std::nullopt, text, true};
        if (i % 3 == 2) target = BrowserTarget{"org.mozilla.firefox", text};
        log.update(
            id,
            {.status = DecisionStatus::routed, .target = target, .reason = text, .trace = {text, "/"}, .ruleID = text});
        ids.push_back(id);
    }
    // A pending entry, at a time the file holds only to a fraction of a microsecond.
    auto id = log.record({*URL::parse("https://example.com/p?q=1"), {}, {}, t0 + 1234567891ns});
    ids.push_back(id);
    const auto pending = log.entry(id);

    std::string expected = "[";
    for (const auto& entryID : ids) {
        auto entry = log.entry(entryID);
        ASSERT_TRUE(entry);
        auto text = nlohmann::json(*entry).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::string escaped;
        for (char c : text) {
            if (c == '/') escaped += '\\';
            escaped += c;
        }
        if (expected.size() > 1) expected += ",";
        expected += escaped;
    }
    expected += "]";
    EXPECT_EQ(contents(log), expected);

    auto again = open();
    for (size_t i = 0; i < texts.size(); ++i) {
        auto entry = again.entry(ids[i]);
        ASSERT_TRUE(entry);
        const bool valid = i < 5;
        EXPECT_EQ(entry->sourceApp == texts[i], valid) << i;
        EXPECT_EQ(entry->trace.size(), 2u);
    }
    // The log gives the pending entry as the file holds it, before and after a restart.
    EXPECT_EQ(again.entry(id), pending);
}

TEST_F(LogCodecTest, ReadsOptionalNullsLowerCaseIdsAndUnknownKeys) {
    put(R"([{"id":"0a1b2c3d-0000-4000-8000-00000000000f","url":"https:\/\/a.example\/","receivedAt":800000000.5,)"
        R"("status":"picked","trace":[],"target":{"browser":"b"},"reason":null,"sourceApp":null,"extra":1}])");
    auto log = open();
    EXPECT_EQ(log.lastError(), std::nullopt);
    ASSERT_EQ(log.all().size(), 1u);
    auto e = log.all()[0];
    EXPECT_EQ(e.id.text(), "0A1B2C3D-0000-4000-8000-00000000000F");
    EXPECT_EQ(e.reason, std::nullopt);
    EXPECT_EQ(e.sourceApp, std::nullopt);
    EXPECT_EQ(e.status, DecisionStatus::picked);
    EXPECT_DOUBLE_EQ(Time::toReferenceSeconds(e.receivedAt), 800000000.5);
}

TEST_F(LogCodecTest, TextThatIsNoLinkIsKeptAsWritten) {
    auto log = open();
    auto id = log.record({URL::unreadable("http://exa mple.test/\x01"), {}, {}, t0});
    log.update(id, {.status = DecisionStatus::failed, .reason = "could not read"});
    log.record(link("https://after.example/", t0));
    log.flush();
    // Read back by a new log, with the entries around it: nothing is moved aside.
    auto again = open();
    EXPECT_EQ(again.lastError(), std::nullopt);
    EXPECT_THAT(urls(again.all()), UnorderedElementsAre("http://exa mple.test/\x01", "https://after.example/"));
}
