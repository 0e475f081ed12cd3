/*
 * Holds one of three answers in a variant, with equality and a hash so that it can be a key in
 * unordered containers.
 */
#pragma once

#include "Model/BrowserTarget.hpp"

#include <variant>

namespace qg {

// What the modifier keys held while clicking ask of the router: open a preset
// target, show the picker, or nothing special.
struct ClickOverride {
    struct Open {
        BrowserTarget target;
        bool operator==(const Open&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Pick {
        bool operator==(const Pick&) const = default;
    };
    using Value = std::variant<Open, None, Pick>;

    Value value = None{};

    static ClickOverride open(BrowserTarget target) { return {Open{std::move(target)}}; }
    static ClickOverride none() { return {None{}}; }
    static ClickOverride pick() { return {Pick{}}; }

    // Points into this object's own variant: valid only while the object lives and its value is
    // not replaced. Null for None and Pick.
    const BrowserTarget* openTarget() const {
        auto* o = std::get_if<Open>(&value);
        return o ? &o->target : nullptr;
    }
    bool isNone() const { return std::holds_alternative<None>(value); }
    bool isPick() const { return std::holds_alternative<Pick>(value); }

    bool operator==(const ClickOverride&) const = default;
};

}  // namespace qg

template <>
struct std::hash<qg::ClickOverride> {
    size_t operator()(const qg::ClickOverride& o) const noexcept {
        // The index alone tells None (1) from Pick (2), which have no data; Open starts from 0 and
        // mixes in its target.
        size_t seed = o.value.index();
        if (auto* t = o.openTarget()) qg::hashCombineValue(seed, *t);
        return seed;
    }
};
