#include "Routing/AlternativeBrowser.hpp"

#include <gtest/gtest.h>

using namespace qg;

TEST(AlternativeBrowser, Decide) {
    const auto shift = ModifierKeys::shift(), control = ModifierKeys::control(), option = ModifierKeys::option(),
               command = ModifierKeys::command();
    const BrowserTarget alternative{"org.mozilla.firefox", "work", "2", true};
    struct Case {
        AlternativeModifier modifier;
        AlternativeAction action;
        std::optional<BrowserTarget> browser;
        ModifierKeys held;
        ClickOverride expected;
    };
    const std::vector<Case> cases = {
        {AlternativeModifier::commandOption, AlternativeAction::openAlternative, std::nullopt, command | option,
         ClickOverride::pick()},
        {AlternativeModifier::commandOption, AlternativeAction::openAlternative, alternative, command | option,
         ClickOverride::open(alternative)},
        {AlternativeModifier::commandOption, AlternativeAction::openAlternative, alternative, command | option | shift,
         ClickOverride::open(alternative)},
        {AlternativeModifier::commandOption, AlternativeAction::openAlternative, alternative, command,
         ClickOverride::none()},
        {AlternativeModifier::option, AlternativeAction::openAlternative, alternative, command | option,
         ClickOverride::open(alternative)},
        {AlternativeModifier::shiftCommand, AlternativeAction::openAlternative, alternative, command,
         ClickOverride::none()},
        {AlternativeModifier::shiftCommand, AlternativeAction::openAlternative, alternative, shift | command | control,
         ClickOverride::open(alternative)},
        {AlternativeModifier::shiftOption, AlternativeAction::showPicker, alternative, shift | option,
         ClickOverride::pick()},
        {AlternativeModifier::off, AlternativeAction::openAlternative, alternative, shift | control | option | command,
         ClickOverride::none()},
        {AlternativeModifier::off, AlternativeAction::openAlternative, alternative, ModifierKeys{},
         ClickOverride::none()},
    };
    for (auto modifier : AlternativeModifiers::all)
        EXPECT_TRUE(AlternativeBrowser::decide(ModifierKeys{},
                                               [&] {
                                                   AppSettings s;
                                                   s.alternativeModifier = modifier;
                                                   return s;
                                               }())
                        .isNone());
    for (size_t i = 0; i < cases.size(); ++i) {
        AppSettings settings;
        settings.alternativeModifier = cases[i].modifier;
        settings.alternativeAction = cases[i].action;
        settings.alternativeBrowser = cases[i].browser;
        EXPECT_EQ(AlternativeBrowser::decide(cases[i].held, settings), cases[i].expected) << "case " << i;
    }
}
