/*
 * Maps key codes and modifiers to picker commands and does the index arithmetic behind them:
 * stepping the selection, labelling rows and choosing a column count. The functions keep no state;
 * callers pass in the selection and row counts and act on the result themselves.
 */
#include "Picker/PickerKeys.hpp"

namespace qg::PickerKeys {

namespace {

constexpr std::uint16_t returnKey = 36;
constexpr std::uint16_t keypadEnter = 76;
constexpr std::uint16_t escapeKey = 53;
constexpr std::uint16_t leftArrow = 123;
constexpr std::uint16_t rightArrow = 124;
constexpr std::uint16_t downArrow = 125;
constexpr std::uint16_t upArrow = 126;

PickerCommand choose(int index, PickerModifiers modifiers) {
    return {PickerCommand::Choose{index, modifiers.contains(PickerModifiers::option()),
                                  modifiers.contains(PickerModifiers::shift())}};
}

}  // namespace

const std::map<std::uint16_t, int>& digits() {
    static const std::map<std::uint16_t, int> table = {
        {18, 1}, {19, 2}, {20, 3}, {21, 4}, {23, 5}, {22, 6}, {26, 7}, {28, 8}, {25, 9}, {29, 10},
        {83, 1}, {84, 2}, {85, 3}, {86, 4}, {87, 5}, {88, 6}, {89, 7}, {91, 8}, {92, 9}, {82, 10},
    };
    return table;
}

// Row indexes in the result start at 0. Return passes when there are no rows.
PickerCommand command(std::uint16_t keyCode, PickerModifiers modifiers, int selected, int count) {
    switch (keyCode) {
    case returnKey:
    case keypadEnter:
        if (count < 1) return {PickerCommand::Pass{}};
        return choose(selected, modifiers);
    case escapeKey: return {PickerCommand::Cancel{}};
    case leftArrow: return {PickerCommand::Scope{-1}};
    case rightArrow: return {PickerCommand::Scope{+1}};
    case downArrow: return {PickerCommand::Move{+1}};
    case upArrow: return {PickerCommand::Move{-1}};
    default: break;
    }
    auto digit = digits().find(keyCode);
    // The 0 key stands for 10, so it chooses index 9, and passes when fewer than ten rows are
    // visible.
    if (digit != digits().end() && count >= digit->second) return choose(digit->second - 1, modifiers);
    return {PickerCommand::Pass{}};
}

// With 8 reachable and 5 hidden rows, down from row 7 gives 8, the first hidden one, and up from
// row 0 gives 12, the last of all.
std::pair<int, bool> move(int selected, int by, int count, int hiddenCount) {
    if (count <= 0) return {0, false};
    if (hiddenCount > 0) {
        if (by > 0 && selected == count - 1) return {count, true};
        if (by < 0 && selected == 0) return {count + hiddenCount - 1, true};
    }
    // Wide arithmetic: the picker's numbers are small, but the sum must not overflow.
    long long c = count;
    // The remainder of a negative number is negative in C++, hence the second step: 0 - 1 over 5
    // rows gives -1, then 4.
    long long next = ((static_cast<long long>(selected) + by) % c + c) % c;
    return {static_cast<int>(next), false};
}

std::optional<std::string> badge(int index) {
    if (index >= 0 && index <= 8) return std::to_string(index + 1);
    if (index == 9) return "0";
    return std::nullopt;
}

int columns(int setting, int rows) {
    if (setting >= 1 && setting <= 4) return setting;
    if (rows < 7) return 1;
    if (rows > 16) return 3;
    return 2;
}

}  // namespace qg::PickerKeys
