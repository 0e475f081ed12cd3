#include "Setup/StartAttempts.hpp"

#include "support/Files.hpp"

#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;

TEST(StartAttemptsTest, CountsTheStartsThatDidNotFinish) {
    TempDir dir;
    StartAttempts attempts(dir / "starts.json");
    EXPECT_EQ(attempts.begin(), 0u);
    EXPECT_EQ(attempts.begin(), 1u);  // the one before ended early
    EXPECT_EQ(attempts.begin(), 2u);
    attempts.finished();
    EXPECT_EQ(attempts.begin(), 0u);

    // What it cannot read, or not write at all, counts as nothing.
    dir.write("starts.json", "{\"unfinished\": \"many\"}");
    EXPECT_EQ(attempts.begin(), 0u);
    StartAttempts nowhere(dir / "missing" / "folder" / "starts.json");
    EXPECT_EQ(nowhere.begin(), 0u);
    EXPECT_EQ(nowhere.begin(), 0u);
}
