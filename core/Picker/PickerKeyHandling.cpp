#include "Picker/PickerKeyHandling.hpp"

#include "Picker/PickerState.hpp"
#include "Support/Unicode.hpp"
#include "Support/UnicodeText.hpp"

#include <algorithm>

namespace qg::PickerKeyHandling {
namespace {

bool isChooseKey(std::uint16_t code) { return code == Key::returnKey || code == Key::keypadEnter; }

// One user-perceived character made only of letters, blanks, "-", "." or "@".
bool isFilterText(const std::string& text) {
    auto clusters = Unicode::graphemes(text);
    if (clusters.size() != 1) return false;
    for (char32_t c : UnicodeText::scalars(text)) {
        bool ok = UnicodeText::isAlphabetic(c) || c == U' ' || c == U'-' || c == U'.' || c == U'@';
        if (!ok) return false;
    }
    return true;
}

std::string withoutLastCharacter(const std::string& text) {
    auto clusters = Unicode::graphemes(text);
    if (clusters.empty()) return text;
    return text.substr(0, text.size() - clusters.back().size());
}

bool isCommandW(const KeyPress& key) {
    if (UnicodeText::lowercased(key.charactersIgnoringModifiers) == "w") return true;
    if (key.keyCode != Key::w) return false;
    // A non-Latin layout: the W position gives no character or a non-ASCII one.
    return key.charactersIgnoringModifiers.empty() ||
           static_cast<unsigned char>(key.charactersIgnoringModifiers[0]) >= 0x80;
}

// The next open-in mode, over the current tab only where it is offered.
OpenIn nextOpenIn(OpenIn current, bool currentTabOffered) {
    OpenIn next = OpenIns::next(current);
    return next == OpenIn::currentTab && !currentTabOffered ? OpenIns::next(next) : next;
}

Decision handled(Action action) { return {true, std::move(action)}; }
Decision passOn() { return {false, Effect::None{}}; }

}  // namespace

std::optional<std::uint16_t> keyCode(std::optional<std::uint16_t> position, std::optional<std::uint16_t> named) {
    return named ? named : position;
}

Decision decide(const KeyPress& key, const Situation& s) {
    if (!s.active) return passOn();
    const Flags& flags = key.flags;

    if (flags.commandAlone() && isCommandW(key)) {
        if (s.showOpenWindows) return handled(Effect::CloseWindowsList{});
        return passOn();
    }

    if (s.openWindowsPresent && s.windowsFocused) {
        if (isChooseKey(key.keyCode)) {
            if (s.windowSelected >= 0 && s.windowSelected < s.windowEntries) {
                return handled(Effect::ChooseWindow{s.windowSelected});
            }
            return handled(Effect::Beep{});
        }
        if (key.keyCode == Key::escape) return handled(Effect::ToggleOpenWindows{});
        if (key.keyCode == Key::down) return handled(Effect::MoveInWindows{1});
        if (key.keyCode == Key::up) return handled(Effect::MoveInWindows{-1});
        return handled(Effect::None{});
    }

    if (flags.commandAlone()) {
        if (UnicodeText::lowercased(key.charactersIgnoringModifiers) == "i" || key.keyCode == Key::i) {
            if (s.siteInfoOffered) return handled(Effect::ToggleSiteInfo{});
            return passOn();
        }
        switch (key.keyCode) {
        case Key::c:
            if (!(s.editing && s.textSelected)) return handled(Effect::CopyURL{});
            break;
        case Key::n: return handled(Effect::SetOpenIn{nextOpenIn(s.openIn, s.currentTabOffered)});
        case Key::t: return handled(Effect::SetOpenIn{OpenIn::newTab});
        case Key::r:
            if (s.currentTabOffered) return handled(Effect::SetOpenIn{OpenIn::currentTab});
            return passOn();
        case Key::d: return handled(Effect::CycleDuration{});
        case Key::l: return handled(Effect::EditURL{});
        default: break;
        }
    }
    if (flags.command) return passOn();

    PickerModifiers modifiers;
    if (flags.option) modifiers |= PickerModifiers::option();
    if (flags.shift) modifiers |= PickerModifiers::shift();

    if (s.editing) {
        if (key.keyCode == Key::escape) return handled(Effect::EndEditing{});
    } else {
        if (key.characters == "?") return handled(Effect::ToggleHelp{});
        if (!flags.option && !flags.control) {
            if (key.keyCode == Key::deleteKey && !s.filter.empty()) {
                return handled(Effect::SetFilter{withoutLastCharacter(s.filter)});
            }
            if (key.keyCode == Key::escape && !s.filter.empty()) return handled(Effect::SetFilter{""});
            bool meaningless = std::holds_alternative<PickerCommand::Pass>(
                PickerKeys::command(key.keyCode, modifiers, 0, PickerKeys::numberedRows).value);
            if (meaningless && isFilterText(key.characters))
                return handled(Effect::SetFilter{s.filter + key.characters});
        }
    }

    PickerCommand command = PickerKeys::command(key.keyCode, modifiers, s.selected, s.visibleCount);
    if (auto* scope = std::get_if<PickerCommand::Scope>(&command.value)) {
        if (s.editing) return passOn();
        return handled(Effect::MoveScope{scope->by});
    }
    if (std::holds_alternative<PickerCommand::Cancel>(command.value)) return handled(Effect::Cancel{});
    if (std::holds_alternative<PickerCommand::Pass>(command.value)) return passOn();
    if (auto* move = std::get_if<PickerCommand::Move>(&command.value)) {
        int hidden = (s.filtering || s.expanded) ? 0 : std::max(0, s.rowCount - s.collapsedLimit);
        auto [selected, expand] = PickerKeys::move(s.selected, move->by, s.visibleCount, hidden);
        return handled(Effect::Move{selected, expand});
    }
    const auto& choose = std::get<PickerCommand::Choose>(command.value);
    if (s.editing && !isChooseKey(key.keyCode)) return passOn();
    if (choose.index < 0 || choose.index >= s.visibleCount) return handled(Effect::Beep{});
    return handled(Effect::Choose{choose.index, choose.makeRule, choose.privateMode});
}

Situation situation(const PickerState& state, bool editing, bool textSelected) {
    Situation s;
    s.editing = editing;
    s.textSelected = textSelected;
    s.showOpenWindows = state.offersOpenWindows();
    s.openWindowsPresent = state.openWindows() != nullptr;
    s.currentTabOffered = state.offersCurrentTab;
    s.siteInfoOffered = state.offersSiteInfo;
    s.windowsFocused = state.windowsFocused();
    if (state.openWindows()) {
        s.windowEntries = static_cast<int>(state.openWindows()->entries().size());
        s.windowSelected = state.openWindows()->selected();
    }
    s.filter = state.filter();
    s.selected = state.selected();
    s.visibleCount = static_cast<int>(state.visibleRows().size());
    s.rowCount = static_cast<int>(state.rows.size());
    s.collapsedLimit = state.collapsedLimit;
    s.expanded = state.expanded();
    s.filtering = state.isFiltering();
    s.openIn = state.openIn();
    return s;
}

bool apply(const Action& action, PickerState& state) {
    return std::visit(
        [&](const auto& effect) -> bool {
            using T = std::decay_t<decltype(effect)>;
            if constexpr (std::is_same_v<T, Effect::CloseWindowsList> || std::is_same_v<T, Effect::ToggleOpenWindows>) {
                state.toggleOpenWindows();
                return true;
            } else if constexpr (std::is_same_v<T, Effect::ToggleSiteInfo>) {
                state.toggleSiteInfo();
                return true;
            } else if constexpr (std::is_same_v<T, Effect::SetOpenIn>) {
                state.setOpenIn(effect.value);
                return true;
            } else if constexpr (std::is_same_v<T, Effect::CycleDuration>) {
                state.cycleDuration();
                return true;
            } else if constexpr (std::is_same_v<T, Effect::ToggleHelp>) {
                state.toggleHelp();
                return true;
            } else if constexpr (std::is_same_v<T, Effect::SetFilter>) {
                state.setFilter(effect.text);
                return true;
            } else if constexpr (std::is_same_v<T, Effect::MoveScope>) {
                state.moveScope(effect.by);
                return true;
            } else if constexpr (std::is_same_v<T, Effect::Move>) {
                if (state.mouseLocation) state.restingPointer = state.mouseLocation();
                if (effect.expand) state.setExpanded(true);
                state.setSelected(effect.selected);
                return true;
            } else if constexpr (std::is_same_v<T, Effect::MoveInWindows>) {
                return false;  // the open-windows list moves its own selection
            } else {
                return false;
            }
        },
        action);
}

}  // namespace qg::PickerKeyHandling
