#include "Model/KeyNames.hpp"

#include "Model/AlternativeModifier.hpp"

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
        {"↵ open · ⇧ private · esc cancel", "↵ open · Shift private · esc cancel"},
        {"Open in a private window (⇧).", "Open in a private window (Shift)."},
        {"⇧⌘N", "Shift+Ctrl+N"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyNames::written(c.text, LaunchPlatform::linux), c.elsewhere) << c.text;
        EXPECT_EQ(KeyNames::written(c.text, LaunchPlatform::macOS), c.text);
    }
    EXPECT_EQ(KeyNames::command(LaunchPlatform::linux), "Ctrl");
    EXPECT_EQ(KeyNames::option(LaunchPlatform::macOS), "⌥");
    EXPECT_EQ(KeyNames::shift(LaunchPlatform::linux), "Shift");
    EXPECT_EQ(KeyNames::written("⌘D"), LaunchPlatforms::current == LaunchPlatform::linux ? "Ctrl+D" : "⌘D");
}

// The click override reads Super for Command on Linux (Ctrl stays Control), so its keys are
// named for what the desktop reports, not for the picker's Ctrl.
TEST(KeyNames, ClickModifiersAreNamedAsTheDesktopReadsThem) {
    struct Case {
        AlternativeModifier modifier;
        const char* mac;
        const char* linux;
    } cases[] = {
        {AlternativeModifier::off, "", ""},
        {AlternativeModifier::commandOption, "⌘⌥", "Alt+Super"},
        {AlternativeModifier::option, "⌥", "Alt"},
        {AlternativeModifier::shiftOption, "⇧⌥", "Shift+Alt"},
        {AlternativeModifier::shiftCommand, "⇧⌘", "Shift+Super"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AlternativeModifiers::keyNames(c.modifier, LaunchPlatform::macOS), c.mac);
        EXPECT_EQ(AlternativeModifiers::keyNames(c.modifier, LaunchPlatform::linux), c.linux);
    }
    const ModifierKeys all =
        ModifierKeys::shift() | ModifierKeys::control() | ModifierKeys::option() | ModifierKeys::command();
    EXPECT_EQ(KeyNames::held(all, LaunchPlatform::macOS), "⌃⇧⌘⌥");
    EXPECT_EQ(KeyNames::held(all, LaunchPlatform::linux), "Shift+Ctrl+Alt+Super");
}
