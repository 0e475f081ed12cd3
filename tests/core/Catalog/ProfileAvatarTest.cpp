/*
 * Checks the pieces from which a profile's picture is made up when there is no image: the initial,
 * a colour derived from the name, Firefox's named colours, and colour numbers read from JSON. The
 * colours are 32-bit values with alpha in the top byte. The stable colours are pinned to exact
 * values, so a change to the hash or to the palette's order shows up here.
 */
#include "Catalog/ProfileAvatar.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace qg;
using nlohmann::json;

TEST(ProfileAvatar, InitialTakesFirstLetterOrDigitUpperCased) {
    struct Case {
        const char* name;
        const char* initial;
    };
    // Characters that are neither letter nor digit are skipped, and "?" is the answer when nothing
    // is left. The result may be longer than one character: ß becomes "SS", and an e followed by a
    // combining accent keeps that accent.
    const Case cases[] = {
        {"Default", "D"},
        {"", "?"},
        {"  (work)", "W"},
        {"9 lives", "9"},
        {"-- . !", "?"},
        {"ßtraße", "SS"},
        {"élan", "É"},
        {"e\xCC\x81t\xC3\xA9", "E\xCC\x81"},
        {"\xF0\x9F\x98\x80 smile", "S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileAvatars::initial(c.name), c.initial);
    }
}

TEST(ProfileAvatar, StableColorIsFnv1aOverPalette) {
    struct Case {
        const char* name;
        std::uint32_t color;
    };
    // FNV-1a("abc") = 0x1A47E90B, index 1; FNV-1a("") = 0x811C9DC5, index 1; "Default" gives index 4.
    const Case cases[] = {{"Default", 0xFF9334E6}, {"abc", 0xFF188038}, {"", 0xFF188038}};
    // "abc" and the empty name share a colour since both hashes land on index 1, so equal colours
    // do not mean equal names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileAvatars::stableColor(c.name), c.color);
    }
    EXPECT_NE(ProfileAvatars::stableColor("Abc"), ProfileAvatars::stableColor("abc"));  // no case folding
}

TEST(ProfileAvatar, FirefoxColorNames) {
    EXPECT_EQ(ProfileAvatars::firefoxColor("blue"), 0xFF37ADFFu);
    EXPECT_EQ(ProfileAvatars::firefoxColor("Blue"), 0xFF37ADFFu);
    EXPECT_EQ(ProfileAvatars::firefoxColor("TOOLBAR"), 0xFF7C7C7Du);
    EXPECT_EQ(ProfileAvatars::firefoxColor("magenta"), std::nullopt);
    EXPECT_EQ(ProfileAvatars::firefoxColor(""), std::nullopt);
}

TEST(ProfileAvatar, ColourNumbersFromJson) {
    struct Case {
        json value;
        std::optional<std::uint32_t> color;
    };
    // Whole numbers keep their low 32 bits: -16777216 gives 0xFF000000, and 4294967296 + 5 gives
    // 5. Fractions are cut towards zero first, so -2.9 becomes -2 and then 0xFFFFFFFE. Booleans,
    // text and numbers far out of range such as 1e300 give no colour.
    const Case cases[] = {
        {-16777216, 0xFF000000u}, {-1, 0xFFFFFFFFu},      {4294967295u, 0xFFFFFFFFu},
        {4294967296LL + 5, 5u},   {-2.9, 0xFFFFFFFEu},    {true, std::nullopt},
        {"-1", std::nullopt},     {json(), std::nullopt}, {json::array({1}), std::nullopt},
        {1e300, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(ProfileAvatars::argb(&c.value), c.color);
    }
    EXPECT_EQ(ProfileAvatars::argb(nullptr), std::nullopt);
}
