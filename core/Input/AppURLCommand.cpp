#include "Input/AppURLCommand.hpp"

#include "Input/LauncherInput.hpp"
#include "Input/ServiceInput.hpp"
#include "Support/Unicode.hpp"

#include <algorithm>

namespace qg {

namespace {

bool isWebLink(const URL& url) {
    auto scheme = url.scheme();
    if (!scheme) return false;
    auto lower = Unicode::asciiLower(*scheme);
    auto host = url.host();
    return (lower == "http" || lower == "https") && host && !host->empty();
}

}  // namespace

std::optional<AppURLCommand> AppURLCommand::parse(const URL& url) {
    auto urlScheme = url.scheme();
    if (!urlScheme || Unicode::asciiLower(*urlScheme) != scheme) return std::nullopt;
    std::string command = Unicode::asciiLower(url.host().value_or(""));
    if (command == "settings") return AppURLCommand{Settings{}};
    if (command == "import") return AppURLCommand{ImportSettings{}};
    if (command == "launcher") return AppURLCommand{Launcher{}};
    if (command == "bounce") return AppURLCommand{Bounce{}};
    if (command != "open" && command != "pick") return std::nullopt;

    std::vector<URL> links;
    auto items = url.queryItems().value_or(std::vector<QueryItem>{});
    for (const auto& item : items) {
        if (links.size() >= ServiceInput::maxURLs) break;
        if (item.name != "url" || !item.value) continue;
        // A link item is a link even with a blank in it, as browsers read one.
        auto link = LauncherInput::address(*item.value);
        if (!link) link = URL::parseLenient(*item.value);
        if (link && isWebLink(*link)) links.push_back(std::move(*link));
    }
    for (const auto& item : items) {
        if (links.size() >= ServiceInput::maxURLs) break;
        if (item.name != "text" || !item.value) continue;
        size_t before = links.size();
        for (auto& link : ServiceInput::urls(*item.value)) {
            if (links.size() >= ServiceInput::maxURLs) break;
            auto end = links.begin() + static_cast<std::ptrdiff_t>(before);
            if (std::find(links.begin(), end, link) == end) links.push_back(std::move(link));
        }
    }
    if (links.empty()) return std::nullopt;
    if (command == "open") return AppURLCommand{Open{std::move(links)}};
    return AppURLCommand{Pick{std::move(links)}};
}

}  // namespace qg
