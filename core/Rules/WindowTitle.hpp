#pragma once

#include "Support/Hash.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace qg {

// Turns the title of the window a link was clicked in into a stable pattern over
// later titles of the same window, and a short label for it. Chat, mail and
// terminal titles keep only their stable part (workspace, server, mailbox, host);
// any other title becomes an exact, anchored pattern.
namespace WindowTitle {

struct Derived {
    std::string pattern;  // ICU regular expression over window titles
    std::string label;    // what the user is shown for the window
    bool operator==(const Derived&) const = default;
};

// Nothing for a title that is empty after trimming.
std::optional<Derived> derive(std::string_view title, const std::optional<std::string>& desktopID);
// "App — Title", or the application name alone when there is no title.
std::string display(std::string_view appName, const std::optional<std::string>& title);

}  // namespace WindowTitle
}  // namespace qg

template <>
struct std::hash<qg::WindowTitle::Derived> {
    size_t operator()(const qg::WindowTitle::Derived& d) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, d.pattern);
        qg::hashCombineValue(seed, d.label);
        return seed;
    }
};
