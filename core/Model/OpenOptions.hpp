#pragma once

#include "Model/OpenIn.hpp"

#include <nlohmann/json_fwd.hpp>

namespace qg {

struct RuleAction;

// Where a link opens and whether the browser stays in the background.
struct OpenOptions {
    OpenIn openIn = OpenIn::newTab;
    bool background = false;

    bool newWindow() const { return openIn == OpenIn::newWindow; }
    // true selects newWindow; false turns newWindow into newTab and leaves currentTab alone.
    void setNewWindow(bool value) {
        if (value)
            openIn = OpenIn::newWindow;
        else if (openIn == OpenIn::newWindow)
            openIn = OpenIn::newTab;
    }

    // The global options with a deciding rule's overrides applied (none: `global`
    // unchanged). A set `newWindow` gives newWindow or newTab, even over currentTab.
    static OpenOptions resolve(const OpenOptions& global, const RuleAction* action);

    bool operator==(const OpenOptions&) const = default;
};

// {"openIn", "background"}; both keys are required when reading.
void to_json(nlohmann::json& j, const OpenOptions& options);
void from_json(const nlohmann::json& j, OpenOptions& options);

}  // namespace qg

template <>
struct std::hash<qg::OpenOptions> {
    size_t operator()(const qg::OpenOptions& o) const noexcept {
        return static_cast<size_t>(o.openIn) * 2 + (o.background ? 1 : 0);
    }
};
