#pragma once

#include "Rules/AppWindowScope.hpp"

#include <string>
#include <variant>

namespace qg {

// What a remembered picker choice covers.
struct RememberScope {
    // Every link whose whole text matches the user's regular expression.
    struct Pattern {
        std::string regex;
        bool operator==(const Pattern&) const = default;
    };
    // Links from one application's matching windows.
    struct AppWindow {
        AppWindowScope scope;
        bool operator==(const AppWindow&) const = default;
    };
    // This page with any query or fragment.
    struct Page {
        bool operator==(const Page&) const = default;
    };
    // This exact host.
    struct Host {
        bool operator==(const Host&) const = default;
    };
    // The registrable domain and all its subdomains.
    struct Domain {
        bool operator==(const Domain&) const = default;
    };
    using Value = std::variant<Pattern, AppWindow, Page, Host, Domain>;

    Value value;

    static RememberScope pattern(std::string regex) { return {Pattern{std::move(regex)}}; }
    static RememberScope appWindow(AppWindowScope scope) { return {AppWindow{std::move(scope)}}; }
    static RememberScope page() { return {Page{}}; }
    static RememberScope host() { return {Host{}}; }
    static RememberScope domain() { return {Domain{}}; }

    bool operator==(const RememberScope&) const = default;
};

}  // namespace qg

template <>
struct std::hash<qg::RememberScope> {
    size_t operator()(const qg::RememberScope& s) const noexcept {
        size_t seed = s.value.index();
        if (auto* p = std::get_if<qg::RememberScope::Pattern>(&s.value)) qg::hashCombineValue(seed, p->regex);
        if (auto* w = std::get_if<qg::RememberScope::AppWindow>(&s.value)) qg::hashCombineValue(seed, w->scope);
        return seed;
    }
};
