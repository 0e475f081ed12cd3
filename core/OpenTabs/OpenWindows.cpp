/*
 * Derives ids, titles, hosts and browser targets from the stored fields of listed windows, without
 * asking the browser. `displayTitle` falls back on `Tab::host`, while `Entry::target` and
 * `Group::id` both read the attribution variant.
 */
#include "OpenTabs/OpenWindows.hpp"

#include "Model/URL.hpp"
#include "Support/Unicode.hpp"

namespace qg::OpenWindows {

std::string Window::id() const {
    // The port keeps equal window ids of two processes apart: window 1 becomes "chromium#9222#1"
    // on one and "chromium#9223#1" on the other.
    if (cdp) return desktopID + "#" + std::to_string(cdp->port) + "#" + std::to_string(windowID);
    return desktopID + "#" + std::to_string(windowID);
}

std::optional<std::string> Tab::host() const {
    auto parsed = URL::parse(url);
    if (!parsed || !parsed->scheme()) return std::nullopt;
    const std::string scheme = Unicode::asciiLower(*parsed->scheme());
    if (scheme != "http" && scheme != "https") return std::nullopt;
    auto name = parsed->host();
    if (!name) return std::nullopt;
    std::string lower = Unicode::asciiLower(*name);
    if (lower.starts_with("www.")) lower.erase(0, 4);
    if (lower.empty()) return std::nullopt;
    return lower;
}

std::string Window::displayTitle() const {
    // Only the first tabs are stored, so an index of 60 with 50 tabs kept falls through to the
    // window's title, as does 0.
    if (activeIndex >= 1 && static_cast<std::size_t>(activeIndex) <= tabs.size()) {
        const auto& active = tabs[static_cast<std::size_t>(activeIndex - 1)];
        if (!active.title.empty()) return active.title;
    }
    if (!title.empty()) return title;
    if (tabs.empty()) return "";
    return tabs.front().host().value_or(tabs.front().url);
}

BrowserTarget Entry::target() const {
    BrowserTarget target{browser};
    if (auto* p = std::get_if<WindowAttribution::Result::Profile>(&attribution.value)) target.profile = p->id;
    target.privateMode = std::holds_alternative<WindowAttribution::Result::PrivateWindow>(attribution.value);
    return target;
}

std::string Group::id() const {
    struct Name {
        std::string operator()(const WindowAttribution::Result::Profile& p) const { return "profile:" + p.id; }
        std::string operator()(const WindowAttribution::Result::NoProfiles&) const { return "noProfiles"; }
        std::string operator()(const WindowAttribution::Result::PrivateWindow&) const { return "privateWindow"; }
        std::string operator()(const WindowAttribution::Result::Unknown&) const { return "unknown"; }
    };
    // `std::visit` needs an overload for each alternative, so a new kind of attribution does not
    // compile until it is named here.
    return browser + "|" + std::visit(Name{}, attribution.value) + (process ? "|" + std::to_string(*process) : "");
}

}  // namespace qg::OpenWindows
