#include "Picker/KeyNames.hpp"

#include <string_view>

namespace qg::KeyNames {
namespace {

constexpr std::string_view commandSymbol = "⌘";
constexpr std::string_view optionSymbol = "⌥";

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

std::string written(const std::string& text, LaunchPlatform platform) {
    if (platform == LaunchPlatform::macOS) return text;
    std::string out;
    out.reserve(text.size() + 8);
    std::string_view rest = text;
    while (!rest.empty()) {
        std::string name;
        if (rest.starts_with(commandSymbol)) {
            name = command(platform);
            rest.remove_prefix(commandSymbol.size());
        } else if (rest.starts_with(optionSymbol)) {
            name = option(platform);
            rest.remove_prefix(optionSymbol.size());
        } else {
            out += rest.front();
            rest.remove_prefix(1);
            continue;
        }
        out += name;
        if (keyFollows(rest)) out += '+';
    }
    return out;
}

}  // namespace qg::KeyNames
