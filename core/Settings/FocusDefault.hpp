#pragma once

#include "Model/BrowserTarget.hpp"

#include <nlohmann/json.hpp>

namespace qg {

// The browser target chosen by the system's Focus filter.
struct FocusDefault {
    BrowserTarget target;
    bool alwaysUse = false;  // decide instead of only ranking

    bool operator==(const FocusDefault&) const = default;
};

// {"target", "alwaysUse"}: both always written, both required when reading.
void to_json(nlohmann::json& j, const FocusDefault& focus);
void from_json(const nlohmann::json& j, FocusDefault& focus);

}  // namespace qg

template <>
struct std::hash<qg::FocusDefault> {
    size_t operator()(const qg::FocusDefault& f) const noexcept {
        size_t seed = std::hash<qg::BrowserTarget>{}(f.target);
        qg::hashCombineValue(seed, f.alwaysUse);
        return seed;
    }
};
