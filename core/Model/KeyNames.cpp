#include "Model/KeyNames.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace qg::KeyNames {
namespace {

constexpr std::string_view commandSymbol = "⌘";
constexpr std::string_view optionSymbol = "⌥";
constexpr std::string_view shiftSymbol = "⇧";

// A key follows: anything but the end, a blank or closing punctuation.
bool keyFollows(std::string_view rest) {
    if (rest.empty()) return false;
    return std::string_view(" \t\n)]},.;:/").find(rest.front()) == std::string_view::npos;
}

}  // namespace

std::string command() { return "Ctrl"; }

std::string option() { return "Alt"; }

std::string shift() { return "Shift"; }

std::string written(const std::string& text) {
    const std::array<std::pair<std::string_view, std::string>, 3> names{
        {{commandSymbol, command()}, {optionSymbol, option()}, {shiftSymbol, shift()}}};
    std::string out;
    out.reserve(text.size() + 8);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::string* name = nullptr;
        for (const auto& [symbol, named] : names) {
            if (!rest.starts_with(symbol)) continue;
            name = &named;
            rest.remove_prefix(symbol.size());
            break;
        }
        if (!name) {
            out += rest.front();
            rest.remove_prefix(1);
            continue;
        }
        out += *name;
        if (keyFollows(rest)) out += '+';
    }
    return out;
}

std::string held(ModifierKeys keys) {
    static constexpr std::array<std::pair<ModifierKeys, std::string_view>, 4> names{
        {{ModifierKeys::shift(), "Shift"},
         {ModifierKeys::control(), "Ctrl"},
         {ModifierKeys::option(), "Alt"},
         {ModifierKeys::command(), "Super"}}};
    std::string out;
    for (const auto& [key, name] : names) {
        if (!keys.contains(key)) continue;
        if (!out.empty()) out += '+';
        out += name;
    }
    return out;
}

}  // namespace qg::KeyNames
