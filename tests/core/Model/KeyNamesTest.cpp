#include "Model/KeyNames.hpp"

#include "Model/AlternativeModifier.hpp"

#include <gtest/gtest.h>

using namespace qg;

TEST(KeyNames, ModifiersAreNamedForThisDesktop) {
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
    for (const auto& c : cases) EXPECT_EQ(KeyNames::written(c.text), c.elsewhere) << c.text;
    EXPECT_EQ(KeyNames::command(), "Ctrl");
    EXPECT_EQ(KeyNames::option(), "Alt");
    EXPECT_EQ(KeyNames::shift(), "Shift");
}

// The click override reads Super for Command on Linux (Ctrl stays Control), so its keys are
// named for what the desktop reports, not for the picker's Ctrl.
TEST(KeyNames, ClickModifiersAreNamedAsTheDesktopReadsThem) {
    struct Case {
        AlternativeModifier modifier;
        const char* named;
    } cases[] = {
        {AlternativeModifier::off, ""},
        {AlternativeModifier::commandOption, "Alt+Super"},
        {AlternativeModifier::option, "Alt"},
        {AlternativeModifier::shiftOption, "Shift+Alt"},
        {AlternativeModifier::shiftCommand, "Shift+Super"},
    };
    for (const auto& c : cases) EXPECT_EQ(AlternativeModifiers::keyNames(c.modifier), c.named);
    const ModifierKeys all =
        ModifierKeys::shift() | ModifierKeys::control() | ModifierKeys::option() | ModifierKeys::command();
    EXPECT_EQ(KeyNames::held(all), "Shift+Ctrl+Alt+Super");
}
