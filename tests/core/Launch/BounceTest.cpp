#include "Launch/Bounce.hpp"

#include <gtest/gtest.h>

using namespace qg;

// A browser missing from the catalog is answered by name only when its tab is known to be readable.
TEST(Bounce, OnlyBrowsersWithAReadableTabAreSupported) {
    for (const char* id : {"com.apple.Safari", "com.google.Chrome", "org.chromium.Chromium", "com.brave.Browser",
                           "com.microsoft.edgemac", "com.vivaldi.Vivaldi"})
        EXPECT_TRUE(Bounce::isSupported(id)) << id;
    for (const char* id : {"org.mozilla.firefox", "com.operasoftware.Opera", "", "com.google.chrome", "chromium"})
        EXPECT_FALSE(Bounce::isSupported(id)) << id;
}
