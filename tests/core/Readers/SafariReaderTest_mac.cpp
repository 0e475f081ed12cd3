/*
 * Checks that Safari history comes back as one record per address with its latest visit, and that
 * a missing database gives no records.
 */
#include "Readers/SafariReader_mac.hpp"
#include "Support/Time.hpp"
#include "support/BrowserDatabases.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SafariReader, AMissingDatabaseReadsAsEmpty) {
    TempDir dir;
    EXPECT_THAT(SafariReader::history(dir / "History.db", Time::fromReferenceSeconds(0)), IsEmpty());
}

TEST(SafariReader, OneRecordPerItemWithItsLatestVisit) {
    TempDir dir;
    // Visit times are seconds since 2001-01-01.
    sqlite(dir / "History.db", std::string(safariHistorySchema) +
                                   "INSERT INTO history_items(id,url,visit_count) VALUES(1,'https://a.test/',3),"
                                   "(2,'https://b.test/',1);"
                                   "INSERT INTO history_visits(history_item,visit_time) VALUES(1,700000000.5),"
                                   "(1,700000100.25),(1,600000000),(2,100);");
    const Timestamp since = Time::fromReferenceSeconds(650000000);
    // The latest of three visits is kept, fraction included. The count of 3 is the item's own
    // visit_count, though only two visits are recent enough. The second address was last visited
    // at 100, before the limit, and drops out.
    EXPECT_THAT(SafariReader::history(dir / "History.db", since),
                ElementsAre(HistoryRecord{"https://a.test/", Time::fromReferenceSeconds(700000100.25), 3}));
}
