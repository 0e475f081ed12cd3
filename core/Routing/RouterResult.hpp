/*
 * Holds what became of one link as exactly one of three alternatives, each read through an
 * accessor that gives null when another one is held.
 */
#pragma once

#include "Model/Reason.hpp"
#include "Model/RouteTarget.hpp"
#include "Model/UUID.hpp"
#include "Routing/PickerRequest.hpp"

#include <variant>

namespace qg {

// What handling one link produced.
struct RouterResult {
    struct Opened {
        UUID id;
        RouteTarget target;
        Reason reason;
        bool operator==(const Opened&) const = default;
    };
    struct Ignored {
        UUID id;
        bool operator==(const Ignored&) const = default;
    };
    struct Pick {
        PickerRequest request;
        bool operator==(const Pick&) const = default;
    };
    using Value = std::variant<Opened, Ignored, Pick>;

    Value value;

    const Opened* opened() const { return std::get_if<Opened>(&value); }
    const Ignored* ignored() const { return std::get_if<Ignored>(&value); }
    // Looks through the wrapper to the request itself; the pointer is into this result and must
    // not outlive it.
    const PickerRequest* pick() const {
        auto* p = std::get_if<Pick>(&value);
        return p ? &p->request : nullptr;
    }

    bool operator==(const RouterResult&) const = default;
};

}  // namespace qg
