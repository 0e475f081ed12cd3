/*
 * Maps each choice of the click override's key combination to its stored text and to its modifier
 * keys. `fromText` searches with `text`, and `keyNames` goes through `keys`, so each mapping is
 * written once.
 */
#include "Model/AlternativeModifier.hpp"

#include "Model/KeyNames.hpp"

namespace qg::AlternativeModifiers {

std::string_view text(AlternativeModifier value) {
    switch (value) {
    case AlternativeModifier::off: return "off";
    case AlternativeModifier::commandOption: return "commandOption";
    case AlternativeModifier::option: return "option";
    case AlternativeModifier::shiftOption: return "shiftOption";
    case AlternativeModifier::shiftCommand: return "shiftCommand";
    }
    // Reached only by a value outside the enumeration, which then counts as off.
    return "off";
}

std::optional<AlternativeModifier> fromText(std::string_view value) {
    // Walks `all`, so a new combination must be added there too, or its text won't be read back.
    for (auto v : all)
        if (text(v) == value) return v;
    return std::nullopt;
}

ModifierKeys keys(AlternativeModifier value) {
    switch (value) {
    case AlternativeModifier::off: return {};
    case AlternativeModifier::commandOption: return ModifierKeys::command() | ModifierKeys::option();
    case AlternativeModifier::option: return ModifierKeys::option();
    case AlternativeModifier::shiftOption: return ModifierKeys::shift() | ModifierKeys::option();
    case AlternativeModifier::shiftCommand: return ModifierKeys::shift() | ModifierKeys::command();
    }
    return {};
}

std::string keyNames(AlternativeModifier value) { return KeyNames::held(keys(value)); }

}  // namespace qg::AlternativeModifiers
