#include "Launch/Bounce_mac.hpp"

#include "Launch/LaunchCommand_mac.hpp"
#include "Support/Unicode.hpp"

#include <cstdint>

namespace qg::Bounce {

namespace {

// An AppleScript string literal: quotation marks, backslashes and line ends escaped,
// so outside text can never end the literal or start a new script line.
std::string scriptString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

std::vector<std::string> asArguments(const std::vector<std::string>& lines) {
    std::vector<std::string> args;
    for (const auto& line : lines) {
        args.emplace_back("-e");
        args.push_back(line);
    }
    return args;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A signed decimal number ("+" or "-" and digits); 0 for anything else or on overflow.
std::int64_t windowNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return 0;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    return magnitude == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

}  // namespace

bool isSupported(std::string_view desktopID) { return LaunchCommand::tabProperty(desktopID).has_value(); }

std::optional<std::vector<std::string>> readScript(std::string_view desktopID) {
    auto property = LaunchCommand::tabProperty(desktopID);
    if (!property) return std::nullopt;
    return asArguments({
        "tell application id " + scriptString(desktopID),
        "set w to front window",
        "return ((id of w) as text) & linefeed & (URL of " + *property + " of w)",
        "end tell",
    });
}

std::optional<Tab> parse(std::string_view output, std::string_view desktopID) {
    std::string text = Unicode::trimWhiteSpace(output);
    auto lineFeed = text.find('\n');
    if (lineFeed == std::string::npos) return std::nullopt;
    std::string_view first = std::string_view(text).substr(0, lineFeed);
    std::string_view second = std::string_view(text).substr(lineFeed + 1);
    if (first.empty() || second.empty()) return std::nullopt;
    auto url = URL::parse(trimBlanks(second));
    if (!url || !url->scheme()) return std::nullopt;
    auto scheme = Unicode::asciiLower(*url->scheme());
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return Tab(std::string(desktopID), std::string(trimBlanks(first)), std::move(*url));
}

std::vector<std::string> closeScript(const Tab& tab) {
    auto args = asArguments({
        "on run argv",
        "tell application id " + scriptString(tab.browser),
        "set w to window id " + std::to_string(windowNumber(tab.windowID)),
        "repeat with t in tabs of w",
        "if (URL of t) is (item 1 of argv) then",
        "close t",
        "return",
        "end if",
        "end repeat",
        "end tell",
        "end run",
    });
    args.push_back(tab.url.absoluteString());
    return args;
}

}  // namespace qg::Bounce
