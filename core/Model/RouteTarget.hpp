#pragma once

#include "Model/BrowserTarget.hpp"
#include "Model/URL.hpp"

#include <string>
#include <variant>

namespace qg {

// The final destination of a routed link.
struct RouteTarget {
    struct Open {
        BrowserTarget target;
        bool operator==(const Open&) const = default;
    };
    // Hand the link itself to a native application.
    struct OpenInApp {
        std::string desktopID;
        bool operator==(const OpenInApp&) const = default;
    };
    // Hand a translated link to a native application instead of the received one.
    struct OpenLink {
        URL url;
        std::string desktopID;
        bool operator==(const OpenLink&) const = default;
    };
    struct Ignore {
        bool operator==(const Ignore&) const = default;
    };
    using Value = std::variant<Open, OpenInApp, OpenLink, Ignore>;

    Value value;

    static RouteTarget open(BrowserTarget target) { return {Open{std::move(target)}}; }
    static RouteTarget openInApp(std::string desktopID) { return {OpenInApp{std::move(desktopID)}}; }
    static RouteTarget openLink(URL url, std::string desktopID) {
        return {OpenLink{std::move(url), std::move(desktopID)}};
    }
    static RouteTarget ignore() { return {Ignore{}}; }

    // The browser target of an `open` destination.
    const BrowserTarget* browserTarget() const {
        auto* o = std::get_if<Open>(&value);
        return o ? &o->target : nullptr;
    }

    bool operator==(const RouteTarget&) const = default;
};

}  // namespace qg

template <>
struct std::hash<qg::RouteTarget> {
    size_t operator()(const qg::RouteTarget& r) const noexcept {
        size_t seed = r.value.index();
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, qg::RouteTarget::Open>) qg::hashCombineValue(seed, v.target);
                if constexpr (std::is_same_v<V, qg::RouteTarget::OpenInApp>) qg::hashCombineValue(seed, v.desktopID);
                if constexpr (std::is_same_v<V, qg::RouteTarget::OpenLink>) {
                    qg::hashCombineValue(seed, v.url);
                    qg::hashCombineValue(seed, v.desktopID);
                }
            },
            r.value);
        return seed;
    }
};
