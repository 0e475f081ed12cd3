#pragma once

#include "Model/BrowserTarget.hpp"
#include "Rules/URLRewrite.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qg {

// What a rule does with a link it matches.
struct RuleActionKind {
    struct Open {
        BrowserTarget target;
        bool operator==(const Open&) const = default;
    };
    // Ask the user, offering these targets.
    struct Prompt {
        std::vector<BrowserTarget> targets;
        bool operator==(const Prompt&) const = default;
    };
    struct OpenInApp {
        std::string desktopID;
        bool operator==(const OpenInApp&) const = default;
    };
    struct Ignore {
        bool operator==(const Ignore&) const = default;
    };
    // Applied while the link is prepared; the rules stage passes over it.
    struct Rewrite {
        URLRewrite rewrite;
        bool operator==(const Rewrite&) const = default;
    };
    using Value = std::variant<Open, Prompt, OpenInApp, Ignore, Rewrite>;

    Value value;

    static RuleActionKind open(BrowserTarget target) { return {Open{std::move(target)}}; }
    static RuleActionKind prompt(std::vector<BrowserTarget> targets) { return {Prompt{std::move(targets)}}; }
    static RuleActionKind openInApp(std::string desktopID) { return {OpenInApp{std::move(desktopID)}}; }
    static RuleActionKind ignore() { return {Ignore{}}; }
    static RuleActionKind rewrite(URLRewrite rewrite) { return {Rewrite{std::move(rewrite)}}; }

    bool operator==(const RuleActionKind&) const = default;
};

// The consequence of a rule, with the open options it overrides.
struct RuleAction {
    RuleActionKind kind;
    bool preferExistingTab = false;  // kept in the document; no decision reads it
    std::optional<bool> newWindow;   // set: new window (true) or new tab (false) instead of the global choice
    std::optional<bool> background;  // set: overrides the global open-in-background setting

    RuleAction() = default;
    RuleAction(RuleActionKind kind, bool preferExistingTab = false)
        : kind(std::move(kind)), preferExistingTab(preferExistingTab) {}

    bool operator==(const RuleAction&) const = default;
};

// One kind key ("open", "prompt", "openInApp", "ignore" (written true, read whatever
// its value), "rewrite") plus "preferExistingTab" (only when true), "newWindow" and
// "background" (only when set). Not exactly one kind key throws DecodingError.
void to_json(nlohmann::json& j, const RuleAction& action);
void from_json(const nlohmann::json& j, RuleAction& action);

}  // namespace qg

template <>
struct std::hash<qg::RuleAction> {
    size_t operator()(const qg::RuleAction& a) const noexcept;
};
