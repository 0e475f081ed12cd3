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

std::string command(LaunchPlatform platform) {
    return platform == LaunchPlatform::macOS ? std::string(commandSymbol) : "Ctrl";
}

std::string option(LaunchPlatform platform) {
    return platform == LaunchPlatform::macOS ? std::string(optionSymbol) : "Alt";
}

std::string shift(LaunchPlatform platform) {
    return platform == LaunchPlatform::macOS ? std::string(shiftSymbol) : "Shift";
}

std::string written(const std::string& text, LaunchPlatform platform) {
    if (platform == LaunchPlatform::macOS) return text;
    const std::array<std::pair<std::string_view, std::string>, 3> names{
        {{commandSymbol, command(platform)}, {optionSymbol, option(platform)}, {shiftSymbol, shift(platform)}}};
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

std::string held(ModifierKeys keys, LaunchPlatform platform) {
    using Named = std::pair<ModifierKeys, std::string_view>;
    static constexpr std::array<Named, 4> mac{{{ModifierKeys::control(), "⌃"},
                                               {ModifierKeys::shift(), shiftSymbol},
                                               {ModifierKeys::command(), commandSymbol},
                                               {ModifierKeys::option(), optionSymbol}}};
    static constexpr std::array<Named, 4> elsewhere{{{ModifierKeys::shift(), "Shift"},
                                                     {ModifierKeys::control(), "Ctrl"},
                                                     {ModifierKeys::option(), "Alt"},
                                                     {ModifierKeys::command(), "Super"}}};
    const bool onMac = platform == LaunchPlatform::macOS;
    std::string out;
    for (const auto& [key, name] : onMac ? mac : elsewhere) {
        if (!keys.contains(key)) continue;
        if (!onMac && !out.empty()) out += '+';
        out += name;
    }
    return out;
}

}  // namespace qg::KeyNames
