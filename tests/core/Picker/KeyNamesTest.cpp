/*
 * Checks that shortcut hints, written with macOS symbols, are reworded for Linux and left alone on
 * macOS.
 */
#include "Picker/KeyNames.hpp"

#include <gtest/gtest.h>

using namespace qg;

TEST(KeyNames, ModifiersAreNamedForThePlatform) {
    struct Case {
        const char* text;
        const char* elsewhere;
    } cases[] = {
        {"⌘L", "Ctrl+L"},
        {"⌥", "Alt"},
        {"⌘⌥", "Ctrl+Alt"},
        {"Where the link opens (⌘N cycles).", "Where the link opens (Ctrl+N cycles)."},
        {"Already open (⌘W)", "Already open (Ctrl+W)"},
        {"⌥ with ↵, a number or a click", "Alt with ↵, a number or a click"},
        {"⇧ private · esc cancel", "⇧ private · esc cancel"},
        {"", ""},
    };
    // On Linux a plus sign joins a modifier only to a key right after it: "⌘L" becomes "Ctrl+L",
    // but "⌥ with" becomes "Alt with". Other symbols such as ⇧ and ↵ stay.
    for (const auto& c : cases) {
        EXPECT_EQ(KeyNames::written(c.text, LaunchPlatform::linux), c.elsewhere) << c.text;
        EXPECT_EQ(KeyNames::written(c.text, LaunchPlatform::macOS), c.text);
    }
    EXPECT_EQ(KeyNames::command(LaunchPlatform::linux), "Ctrl");
    EXPECT_EQ(KeyNames::option(LaunchPlatform::macOS), "⌥");
    EXPECT_EQ(KeyNames::written("⌘D"), LaunchPlatforms::current == LaunchPlatform::linux ? "Ctrl+D" : "⌘D");
}
