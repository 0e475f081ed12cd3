/*
 * Checks the picker's keyboard and layout rules as tables of plain numbers with their expected
 * answers. They cover the command a key code gives for a selection and row count, where a move
 * lands, which badge a row carries and how many columns the rows take. Row indices count from 0
 * throughout, while digits and badges count from 1.
 */
#include "Picker/PickerKeys.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {
const PickerModifiers none{};
const PickerModifiers option = PickerModifiers::option();
const PickerModifiers shift = PickerModifiers::shift();
PickerCommand choose(int index, bool rule = false, bool priv = false) {
    return {PickerCommand::Choose{index, rule, priv}};
}
const PickerCommand pass{PickerCommand::Pass{}};
}  // namespace

TEST(PickerKeys, KeyCodesToCommands) {
    struct Case {
        const char* name;
        std::uint16_t key;
        PickerModifiers modifiers;
        int selected, count;
        PickerCommand expected;
    };
    // A digit chooses a row only if that row exists: code 22 is the 6, so it gives index 5 with
    // nine rows and passes with five. The 0 stands for the tenth row. Codes don't run in digit
    // order, so they can't be worked out by counting up from the 1. Escape and down act the same
    // with a modifier held.
    const Case cases[] = {
        {"return", 36, none, 2, 5, choose(2)},
        {"option return", 36, option, 2, 5, choose(2, true, false)},
        {"keypad enter, both", 76, option | shift, 1, 5, choose(1, true, true)},
        {"return without rows", 36, none, 0, 0, pass},
        {"escape", 53, option, 0, 3, {PickerCommand::Cancel{}}},
        {"left", 123, none, 0, 3, {PickerCommand::Scope{-1}}},
        {"right", 124, none, 0, 3, {PickerCommand::Scope{+1}}},
        {"down", 125, shift, 0, 3, {PickerCommand::Move{+1}}},
        {"up", 126, none, 0, 3, {PickerCommand::Move{-1}}},
        {"1", 18, none, 4, 5, choose(0)},
        {"shift 3", 20, shift, 0, 5, choose(2, false, true)},
        {"5 and 6 swap their codes", 22, none, 0, 9, choose(5)},
        {"keypad 8", 91, option, 0, 9, choose(7, true, false)},
        {"6 of 5 rows", 22, none, 0, 5, pass},
        {"0 with 10 rows", 29, none, 0, 10, choose(9)},
        {"keypad 0 with 10 rows", 82, none, 0, 10, choose(9)},
        {"0 with 9 rows", 29, none, 0, 9, pass},
        {"letter a", 0, none, 0, 9, pass},
        {"keypad 9 code 92 not 90", 90, none, 0, 9, pass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PickerKeys::command(c.key, c.modifiers, c.selected, c.count), c.expected);
    }
    // Ten digits on the main row and ten on the keypad.
    EXPECT_EQ(PickerKeys::digits().size(), 20u);
}

TEST(PickerKeys, MoveWrapsOrExpandsHiddenRows) {
    struct Case {
        int selected, by, count, hidden;
        // The new selection, and whether the hidden rows must be shown to reach it.
        std::pair<int, bool> expected;
    };
    // Past either end, a move goes on into the hidden rows if there are any: with 10 shown and 3
    // hidden, down from 9 gives 10 and up from 0 gives 10 + 3 - 1 = 12. With none hidden it wraps.
    // A count of zero or less gives 0 without expanding, even with hidden rows.
    const Case cases[] = {
        {4, +1, 5, 0, {0, false}},  {0, -1, 5, 0, {4, false}},  {2, +1, 5, 0, {3, false}},  {9, +1, 10, 3, {10, true}},
        {0, -1, 10, 3, {12, true}}, {5, +1, 10, 3, {6, false}}, {9, -1, 10, 3, {8, false}}, {0, +1, 0, 4, {0, false}},
        {7, -1, -2, 0, {0, false}}, {0, -1, 1, 0, {0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected << " by " << c.by << " of " << c.count << "+" << c.hidden);
        EXPECT_EQ(PickerKeys::move(c.selected, c.by, c.count, c.hidden), c.expected);
    }
}

TEST(PickerKeys, BadgesAndColumns) {
    EXPECT_EQ(PickerKeys::badge(0), "1");
    EXPECT_EQ(PickerKeys::badge(8), "9");
    // Only ten rows have a digit key, so the tenth shows 0 and later ones show nothing.
    EXPECT_EQ(PickerKeys::badge(9), "0");
    EXPECT_EQ(PickerKeys::badge(10), std::nullopt);
    EXPECT_EQ(PickerKeys::badge(-1), std::nullopt);

    struct Case {
        int setting, rows, expected;
    };
    // A setting of 0 goes by the rows: one column up to 6, two up to 16, then three. Settings of 1
    // and 4 are taken as given, even for two rows. One out of range counts as 0 and isn't clamped:
    // 5 with 17 rows gives 3, not 4.
    const Case cases[] = {{0, 6, 1}, {0, 7, 2}, {0, 16, 2}, {0, 17, 3}, {5, 17, 3}, {-1, 0, 1}, {1, 40, 1}, {4, 2, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << "/" << c.rows);
        EXPECT_EQ(PickerKeys::columns(c.setting, c.rows), c.expected);
    }
}
