/*
 * Follows a popularity list from download to lookup. PopularityStore::compact turns "rank,domain"
 * lines into sorted "domain, tab, tier" lines, and the store reads a host's tier back from a file
 * of these. PopularityUpdater fetches a zip archive, compacts its first member and replaces that
 * file, or throws and leaves it alone. The updater tests use real archives and a test HTTPS
 * server, with a temporary folder per test to keep their files apart.
 */
#include "Popularity/PopularityStore.hpp"
#include "Popularity/PopularityUpdater.hpp"
#include "support/Files.hpp"
#include "support/HTTPSServer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace qg;
using qgtest::HTTPSServer;
using qgtest::readFile;
using qgtest::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Searches a given text directly, so the line format can be tested without a file. The lines must
// be in the byte order that compact produces.
std::optional<PopularityTier> tierOf(std::string_view key, std::string_view contents) {
    return PopularityStore::lookup(key, contents);
}

// "1,d1.test\r\n2,d2.test\r\n..." with `count` lines, long enough to be kept.
std::string generatedList(int count) {
    std::string csv;
    for (int rank = 1; rank <= count; ++rank) csv += std::to_string(rank) + ",d" + std::to_string(rank) + ".test\r\n";
    return csv;
}

// A zip archive made with the zip tool from the given members (name, contents), in order.
std::filesystem::path zipArchive(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& members) {
    std::string command = "cd '" + dir.path.string() + "' && zip -q -X list.zip";
    for (const auto& [name, contents] : members) {
        dir.write(name, contents);
        command += " '" + name + "'";
    }
    // Throwing makes a missing zip tool fail the test here, not later as a confusing download
    // error.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("zip failed");
    return dir / "list.zip";
}

}  // namespace

TEST(PopularityStoreTest, CompactsTheDownloadedList) {
    // Tiers at their edges, a CRLF line with capitals, the lines that are dropped,
    // and a domain listed twice keeping its first tier.
    std::string csv =
        "1000,a1000.test\n1001,a1001.test\n10000,a10000.test\n10001,a10001.test\n100000,a100000.test\n"
        "100001,a100001.test\n1,Shop.Test\r\n"
        "no comma here\nx,bad-rank.test\n+-5,sign.test\n7,\n8,\r\n9,tab\there.test\n10,bell\x07.test\n"
        "5,twice.test\n50000,twice.test\n-3,negative.test\n\n";
    // The order is by bytes, not by rank: "a1000.test" precedes "a10000.test" because "." sorts
    // before "0".
    EXPECT_EQ(PopularityStore::compact(csv),
              "a1000.test\t1\na10000.test\t2\na100000.test\t3\na100001.test\t4\na10001.test\t3\na1001.test\t2\n"
              "negative.test\t1\nshop.test\t1\ntwice.test\t1\n");
}

TEST(PopularityStoreTest, SortsByBytesWithThePrefixFirst) {
    std::string compacted = PopularityStore::compact("3,a.test.b\n2,a.test\n1,a.tesz\n4,a.tes\n");
    EXPECT_EQ(compacted, "a.tes\t1\na.test\t1\na.test.b\t1\na.tesz\t1\n");
    // Neighbouring lines carry different tiers, so a hit on the wrong line shows up as a wrong
    // tier.
    std::string contents = "a.tes\t4\na.test\t1\na.test.b\t2\na.tesz\t3\nb\t1\n";
    // The misses probe the edges of the search: a prefix of a listed name, a listed name with one
    // more character, a key past the last line and the empty key.
    struct Case {
        std::string key;
        std::optional<PopularityTier> tier;
    } cases[] = {{"a.tes", PopularityTier::top1m},
                 {"a.test", PopularityTier::top1k},
                 {"a.test.b", PopularityTier::top10k},
                 {"a.tesz", PopularityTier::top100k},
                 {"b", PopularityTier::top1k},
                 {"a.te", std::nullopt},
                 {"a.test.", std::nullopt},
                 {"c", std::nullopt},
                 {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(tierOf(c.key, contents), c.tier) << c.key;
    // A line without its separator or with a bad digit gives nothing; the end of the data ends the last line.
    EXPECT_EQ(tierOf("m.test", "a.test\t1\nm.test\nz.test\t2"), std::nullopt);
    EXPECT_EQ(tierOf("m.test", "m.test\t9\n"), std::nullopt);
    // The incomplete middle line must not keep the search from reaching z.test behind it.
    EXPECT_EQ(tierOf("z.test", "a.test\t1\nm.test\nz.test\t2"), PopularityTier::top10k);
}

TEST(PopularityStoreTest, LooksUpTheHostThenWithoutWwwThenItsRegistrableDomain) {
    TempDir dir;
    PopularityStore store{dir / "tranco-domains.txt"};
    // A tiny suffix list fixes the registrable domains: shop.co.uk is one, deep.shop.co.uk lies
    // below it and co.uk is only a suffix.
    const PublicSuffixList psl("co.uk\ntest\n");
    // No file exists yet. That means no update time, a list that counts as stale so that a first
    // download happens, and no tier for any host.
    EXPECT_EQ(store.updatedAt(), std::nullopt);
    EXPECT_TRUE(store.isStale(std::chrono::seconds(86400), std::chrono::system_clock::now()));
    EXPECT_EQ(store.tier("site.test", psl), std::nullopt);

    qgtest::writeFile(store.file, "deep.shop.co.uk\t2\nexact.test\t3\nshop.co.uk\t4\nsite.test\t1\nwww.exact.test\n");
    struct Case {
        std::string host;
        std::optional<PopularityTier> tier;
    } cases[] = {
        {"WWW.Site.Test.", PopularityTier::top1k},  // lowercased, dots trimmed, "www." dropped
        {"exact.test", PopularityTier::top100k},
        {"www.exact.test", PopularityTier::top100k},       // its own line has no tier: the next candidate answers
        {"deep.shop.co.uk", PopularityTier::top10k},       // the host's own line before its domain's
        {"other.deep.shop.co.uk", PopularityTier::top1m},  // the registrable domain
        {"unlisted.test", std::nullopt},
        {"co.uk", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(store.tier(c.host, psl), c.tier) << c.host;
    EXPECT_FALSE(store.isStale(std::chrono::seconds(86400), std::chrono::system_clock::now()));
    // The same store object must notice that its file has changed; an empty file answers like a
    // missing one.
    qgtest::writeFile(store.file, "");
    EXPECT_EQ(store.tier("site.test", psl), std::nullopt);
}

struct PopularityUpdaterTest : ::testing::Test {
    TempDir dir;
    TempDir data;
    TempDir downloads;  // the temporary folder of this test alone, so other tests' downloads do not show
    PopularityStore store{data / "tranco-domains.txt"};

    // The body runs after the members are built, so the downloads folder already exists when
    // TMPDIR points to it. The destructor body clears the variable before the folder is removed.
    PopularityUpdaterTest() { ::setenv("TMPDIR", downloads.path.c_str(), 1); }
    ~PopularityUpdaterTest() override { ::unsetenv("TMPDIR"); }

    // The size limits keep their defaults here; tests that need others set them on the returned
    // value.
    PopularityUpdater::Source source(const HTTPSServer& server, const std::string& path = "/top-1m.csv.zip") {
        PopularityUpdater::Source s;
        s.url = server.base("list.test") + path;
        s.network = server.configuration();
        return s;
    }
};

TEST_F(PopularityUpdaterTest, DownloadsExtractsAndCompactsTheFirstMember) {
    // The 200 generated lines bring the compacted text to about 2300 bytes, well over the 1000
    // that a list must exceed. The second member holds a valid line, so reading past the first
    // would show in the result.
    std::string csv = "3,Dup.Test\r\nx,bad.test\r\n4,\r\n200,dup.test\r\n" + generatedList(200);
    auto archive = zipArchive(dir, {{"top-1m.csv", csv}, {"second.csv", "1,only-in-second.test\n"}});
    HTTPSServer server(nlohmann::json{{"list.test/top-1m.csv.zip", {{"status", 200}, {"file", archive.string()}}}});
    PopularityUpdater updater(store, source(server));

    // True means that a download took place: the store has no file yet, so it is stale.
    EXPECT_TRUE(updater.refreshIfStale(std::chrono::seconds(86400)));
    EXPECT_FALSE(updater.running());
    auto contents = readFile(store.file);
    EXPECT_EQ(contents, PopularityStore::compact(csv));
    EXPECT_THAT(contents, HasSubstr("dup.test\t1\n"));
    EXPECT_THAT(contents, Not(HasSubstr("only-in-second")));
    EXPECT_THAT(contents, Not(HasSubstr("bad.test")));
    EXPECT_EQ(store.tier("d42.test", PublicSuffixList("test\n")), PopularityTier::top1k);

    // Fresh now: no second download.
    EXPECT_FALSE(updater.refreshIfStale(std::chrono::seconds(86400)));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_THAT(server.requests()[0], HasSubstr("GET list.test/top-1m.csv.zip QuillGate"));
    EXPECT_THAT(server.requests()[0], Not(HasSubstr("credentials")));
}

TEST_F(PopularityUpdaterTest, FailuresLeaveTheStoredListAsItWas) {
    qgtest::writeFile(store.file, "kept.test\t1\n");
    TempDir bombDir;
    // Four MiB of zeros compress to a few KiB; the list cap of one MiB refuses them.
    auto bomb = zipArchive(bombDir, {{"top-1m.csv", std::string(4u << 20, '0')}});
    // Two short domains compact to 18 bytes, which is refused as an empty list although both lines
    // are valid.
    auto small = zipArchive(dir, {{"top-1m.csv", "1,a.test\n2,b.test\n"}});
    std::string notZip = (dir / "not.zip").string();
    qgtest::writeFile(notZip, std::string(5000, 'x'));
    HTTPSServer server(nlohmann::json{{"list.test/missing.zip", {{"status", 404}, {"body", "none"}}},
                                      {"list.test/broken.zip", {{"status", 500}, {"body", "oops"}}},
                                      {"list.test/bomb.zip", {{"status", 200}, {"file", bomb.string()}}},
                                      {"list.test/small.zip", {{"status", 200}, {"file", small.string()}}},
                                      {"list.test/notzip.zip", {{"status", 200}, {"file", notZip}}}});
    // The 64 MiB archive limit stays out of the way except in the second bomb case, where 1000
    // bytes refuse the same archive before its contents matter.
    struct Case {
        std::string path;
        size_t maxArchive;
        std::string text;
    } cases[] = {{"/missing.zip", 64u << 20, "http(404)"}, {"/broken.zip", 64u << 20, "http(500)"},
                 {"/bomb.zip", 64u << 20, "listTooLarge"}, {"/bomb.zip", 1000, "archiveTooLarge"},
                 {"/small.zip", 64u << 20, "emptyList"},   {"/notzip.zip", 64u << 20, "unzip(9)"}};
    for (const auto& c : cases) {
        auto s = source(server, c.path);
        s.maxListBytes = 1u << 20;
        s.maxArchiveBytes = c.maxArchive;
        PopularityUpdater updater(store, s);
        // Caught by hand because the text must be compared as well as the type. ADD_FAILURE does
        // not stop the loop, so the remaining paths are still tried.
        try {
            updater.refresh();
            ADD_FAILURE() << c.path << " did not fail";
        } catch (const PopularityError& error) {
            EXPECT_EQ(std::string(error.what()), c.text) << c.path;
        }
        EXPECT_FALSE(updater.running());
        EXPECT_EQ(readFile(store.file), "kept.test\t1\n") << c.path;
    }
    // The temporary downloads are gone.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("quillgate-list-")));
}

TEST_F(PopularityUpdaterTest, ACompactedListOfExactlyAThousandBytesIsTooShort) {
    // 40 domains of 22 bytes: 40 lines of 25 bytes once compacted.
    std::string csv;
    for (int i = 0; i < 40; ++i) {
        // The zero padding gives every domain the same width: 1 + 18 + 3 = 22 characters, which
        // fit the buffer with their terminator.
        char domain[32];
        std::snprintf(domain, sizeof domain, "s%018d.xy", i);
        csv += std::string("1,") + domain + "\n";
    }
    // Guards the premise: if the compacted format changed, the size would no longer sit on the
    // limit and the checks below would prove nothing.
    ASSERT_EQ(PopularityStore::compact(csv).size(), 1000u);
    auto exact = zipArchive(dir, {{"top-1m.csv", csv}});
    TempDir other;
    // The extra line compacts to "q", a tab, "1" and a newline, so 4 bytes lift the list to 1004
    // and over the limit.
    auto longer = zipArchive(other, {{"top-1m.csv", csv + "1,q\n"}});
    HTTPSServer server(nlohmann::json{{"list.test/exact.zip", {{"status", 200}, {"file", exact.string()}}},
                                      {"list.test/longer.zip", {{"status", 200}, {"file", longer.string()}}}});
    PopularityUpdater atLimit(store, source(server, "/exact.zip"));
    EXPECT_THROW(atLimit.refresh(), PopularityError);
    // The refused list must not leave a file behind where there was none.
    EXPECT_FALSE(std::filesystem::exists(store.file));
    PopularityUpdater past(store, source(server, "/longer.zip"));
    past.refresh();
    EXPECT_EQ(readFile(store.file).size(), 1004u);
}
