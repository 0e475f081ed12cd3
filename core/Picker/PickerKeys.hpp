#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qg {

// The modifier keys that matter to the picker's choosing keys.
struct PickerModifiers {
    int rawValue = 0;

    static constexpr int optionBit = 1;
    static constexpr int shiftBit = 2;
    static PickerModifiers option() { return {optionBit}; }
    static PickerModifiers shift() { return {shiftBit}; }

    bool contains(PickerModifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
    PickerModifiers operator|(PickerModifiers other) const { return {rawValue | other.rawValue}; }
    PickerModifiers operator&(PickerModifiers other) const { return {rawValue & other.rawValue}; }
    PickerModifiers& operator|=(PickerModifiers other) {
        rawValue |= other.rawValue;
        return *this;
    }
    bool empty() const { return rawValue == 0; }
    bool operator==(const PickerModifiers&) const = default;
};

// What one key press in the picker asks for.
struct PickerCommand {
    // Open the visible row `index`; remember it as a rule, or open it in a private window.
    struct Choose {
        int index = 0;
        bool makeRule = false;
        bool privateMode = false;
        bool operator==(const Choose&) const = default;
    };
    // Move the row selection by -1 or +1.
    struct Move {
        int by = 0;
        bool operator==(const Move&) const = default;
    };
    // Step what the choice is remembered for by -1 or +1.
    struct Scope {
        int by = 0;
        bool operator==(const Scope&) const = default;
    };
    struct Cancel {
        bool operator==(const Cancel&) const = default;
    };
    // The key means nothing here; the picker handles it itself.
    struct Pass {
        bool operator==(const Pass&) const = default;
    };

    std::variant<Choose, Move, Scope, Cancel, Pass> value;
    bool operator==(const PickerCommand&) const = default;
};

// The picker's keyboard map. Key codes are the virtual key codes of the standard ANSI
// keyboard positions, independent of the layout.
namespace PickerKeys {

inline constexpr int numberedRows = 10;

// Key code of a digit key (top row or numeric keypad) to its row number, 1 to 10 ("0" is 10).
const std::map<std::uint16_t, int>& digits();

PickerCommand command(std::uint16_t keyCode, PickerModifiers modifiers, int selected, int count);
// The next selection for a step over `count` reachable rows with `hiddenCount` rows
// behind the collapse limit; true when the picker must show all rows.
std::pair<int, bool> move(int selected, int by, int count, int hiddenCount);
// "1" … "9" for rows 0 to 8, "0" for row 9, nothing for the rest.
std::optional<std::string> badge(int index);
// The column setting when it is 1 to 4; otherwise by row count: 1 below 7, 3 above 16, else 2.
int columns(int setting, int rows);

}  // namespace PickerKeys
}  // namespace qg
