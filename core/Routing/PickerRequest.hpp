#pragma once

#include "Model/Candidate.hpp"
#include "Model/URL.hpp"
#include "Model/UUID.hpp"
#include "Safety/LinkSafety.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qg {

// Everything the picker shows for one undecided link.
struct PickerRequest {
    UUID id;  // the link's decision-log entry
    URL url;  // prepared and cleaned: what opens
    std::optional<std::string> sourceApp;
    std::optional<std::string> sourceWindow;
    std::vector<Candidate> candidates;  // in display order
    std::optional<std::string> note;    // shown above the list (a failed launch)
    std::vector<LinkSafety::Finding> safety;
    std::optional<URL> expandedFrom;         // the short link that was expanded into `url`
    std::optional<URL> trackersRemovedFrom;  // the link before tracking parameters were removed
    // The desktop's activation token: as the link came, the picker's own to take the
    // focus with; once chosen, the browser's. Empty: none.
    std::string activationToken;

    bool operator==(const PickerRequest&) const = default;
};

}  // namespace qg

template <>
struct std::hash<qg::PickerRequest> {
    size_t operator()(const qg::PickerRequest& r) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, r.id);
        qg::hashCombineValue(seed, r.url);
        qg::hashCombineValue(seed, r.sourceApp);
        qg::hashCombineValue(seed, r.sourceWindow);
        for (const auto& c : r.candidates) qg::hashCombineValue(seed, c.target);
        qg::hashCombineValue(seed, r.note);
        for (const auto& f : r.safety) qg::hashCombineValue(seed, f);
        qg::hashCombineValue(seed, r.expandedFrom);
        qg::hashCombineValue(seed, r.trackersRemovedFrom);
        return seed;
    }
};
