/*
 * Turns the title of the window a link was clicked in into a scope by way of the title derivation.
 */
#include "Rules/AppWindowScope.hpp"

#include "Rules/WindowTitle.hpp"

namespace qg {

std::optional<AppWindowScope> AppWindowScope::fromSourceWindow(const std::optional<std::string>& app,
                                                               std::string appName,
                                                               const std::optional<std::string>& title) {
    // An empty title passes here; the derivation decides whether it yields a pattern.
    if (!app || app->empty() || !title) return std::nullopt;
    auto derived = WindowTitle::derive(*title, app);
    if (!derived) return std::nullopt;
    return AppWindowScope(*app, std::move(appName), std::move(derived->pattern), std::move(derived->label));
}

}  // namespace qg
