#pragma once

#include "Model/OpenIn.hpp"
#include "Picker/PickerKeys.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace qg {

class PickerState;

// The picker's key handling, decided as a pure function of one key press and the
// picker's situation. Key codes are the ANSI keyboard positions of PickerKeys.
namespace PickerKeyHandling {

namespace Key {
inline constexpr std::uint16_t returnKey = 36, keypadEnter = 76, escape = 53, deleteKey = 51;
inline constexpr std::uint16_t left = 123, right = 124, down = 125, up = 126;
inline constexpr std::uint16_t w = 13, i = 34, c = 8, n = 45, t = 17, r = 15, d = 2, l = 37;
}  // namespace Key

// Device-independent modifier flags of a key event.
struct Flags {
    bool command = false, shift = false, option = false, control = false;
    bool capsLock = false, function = false, numericPad = false;
    // Command and nothing else.
    bool commandAlone() const {
        return command && !shift && !option && !control && !capsLock && !function && !numericPad;
    }
};

struct KeyPress {
    std::uint16_t keyCode = 0;
    std::string characters;                   // with modifiers applied
    std::string charactersIgnoringModifiers;  // the key's own characters
    Flags flags;
};

// What the picker looks like when the key arrives.
struct Situation {
    bool active = true;  // a picker is shown and the key belongs to its panel
    bool editing = false;
    bool textSelected = false;        // the edited field has a non-empty selection
    bool showOpenWindows = false;     // the open-windows list is offered
    bool openWindowsPresent = false;  // and its panel is shown
    bool currentTabOffered = true;
    bool siteInfoOffered = true;
    bool windowsFocused = false;
    int windowEntries = 0;
    int windowSelected = 0;
    std::string filter;
    int selected = 0;
    int visibleCount = 0;
    int rowCount = 0;
    int collapsedLimit = 0;
    bool expanded = false;
    bool filtering = false;
    OpenIn openIn = OpenIn::newTab;
};

namespace Effect {
struct None {};
struct Beep {};
struct EndEditing {};
struct CloseWindowsList {};  // end editing, then toggle the open-windows list
struct ChooseWindow {
    int entry;
};
struct ToggleOpenWindows {};
struct MoveInWindows {
    int by;
};
struct ToggleSiteInfo {};
struct CopyURL {};
struct SetOpenIn {
    OpenIn value;
};
struct CycleDuration {};
struct EditURL {};
struct ToggleHelp {};
struct SetFilter {
    std::string text;
};
struct MoveScope {
    int by;
};
struct Cancel {};
struct Move {
    int selected;
    bool expand;
};
struct Choose {
    int rowPosition;
    bool makeRule;
    bool privateMode;
};
}  // namespace Effect

using Action =
    std::variant<Effect::None, Effect::Beep, Effect::EndEditing, Effect::CloseWindowsList, Effect::ChooseWindow,
                 Effect::ToggleOpenWindows, Effect::MoveInWindows, Effect::ToggleSiteInfo, Effect::CopyURL,
                 Effect::SetOpenIn, Effect::CycleDuration, Effect::EditURL, Effect::ToggleHelp, Effect::SetFilter,
                 Effect::MoveScope, Effect::Cancel, Effect::Move, Effect::Choose>;

struct Decision {
    bool consumed = false;  // false: the key goes on to the focused control
    Action action = Effect::None{};
};

Decision decide(const KeyPress& key, const Situation& situation);

// The code a key press is read as, from the key's position on the keyboard and from the
// key its keymap names (a Latin letter, a digit, Return, Escape, an arrow...). The named
// key wins wherever it sits: typing tools and on-screen keyboards bring keymaps of their
// own that put letters on the digit row. The position counts only where the keymap names
// no such key (a Cyrillic letter, the "&" of a French digit row), so that shortcuts and
// digits stay on their keys there. None when neither is known.
std::optional<std::uint16_t> keyCode(std::optional<std::uint16_t> position, std::optional<std::uint16_t> named);

// The situation of a picker state; editing and selection come from the panel.
Situation situation(const PickerState& state, bool editing, bool textSelected);

// Applies the effects that only change the state (filter, scope, duration, open-in,
// help, site info, open windows, selection moves); true when it did. Choosing,
// cancelling, copying, editing, beeping and focus changes are left to the caller.
bool apply(const Action& action, PickerState& state);

}  // namespace PickerKeyHandling
}  // namespace qg
