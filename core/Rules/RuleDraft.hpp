#pragma once

#include "Model/BrowserTarget.hpp"
#include "Rules/Matcher.hpp"
#include "Rules/Rule.hpp"
#include "Rules/RuleAction.hpp"
#include "Rules/URLRewrite.hpp"
#include "Support/Time.hpp"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qg {

// The rule editor's flat form: one condition kind with one text value (plus an
// application for window titles), one action, the two open options and an expiry.
// Conditions the form cannot show as a kind and a value are edited as matcher JSON.
struct RuleDraft {
    enum class Kind { domain, host, urlRegex, hostRegex, pathPrefix, sourceApp, sourceWindow, advanced };
    static constexpr std::array<Kind, 8> allKinds{Kind::domain,       Kind::host,       Kind::urlRegex,
                                                  Kind::hostRegex,    Kind::pathPrefix, Kind::sourceApp,
                                                  Kind::sourceWindow, Kind::advanced};
    static std::string_view text(Kind kind);
    // Exact, case-sensitive match of a text value.
    static std::optional<Kind> kindFromText(std::string_view text);
    // The localised title the editor shows for the kind.
    static std::string title(Kind kind);

    // What the rule does: the alternatives of a rule's action kind, in the editor's order.
    struct Action {
        using Open = RuleActionKind::Open;
        using Prompt = RuleActionKind::Prompt;
        using OpenInApp = RuleActionKind::OpenInApp;
        using Rewrite = RuleActionKind::Rewrite;
        using Ignore = RuleActionKind::Ignore;
        std::variant<Open, Prompt, OpenInApp, Rewrite, Ignore> value;
        bool operator==(const Action&) const = default;
    };

    // Why the form cannot be saved yet; what() is the text shown under the editor.
    class DraftError : public std::runtime_error {
      public:
        enum class Kind { invalidJSON, invalidRewrite, emptyName, emptyValue, invalidRegex, emptyApp };
        static DraftError invalidJSON(std::string readingError);
        static DraftError invalidRewrite(std::string problem);
        static DraftError emptyName();
        static DraftError emptyValue();
        static DraftError invalidRegex();
        static DraftError emptyApp();

        Kind kind() const { return kind_; }
        const std::string& payload() const { return payload_; }
        std::string description() const { return what(); }
        bool operator==(const DraftError& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

      private:
        DraftError(Kind kind, std::string payload, const std::string& text)
            : std::runtime_error(text), kind_(kind), payload_(std::move(payload)) {}
        Kind kind_;
        std::string payload_;
    };

    std::string name;
    bool enabled = true;
    Kind kind = Kind::domain;
    // Domain, host, pattern, prefix, bundle identifier or matcher JSON.
    std::string value;
    // For window titles only: the application's bundle identifier, empty for any.
    std::string app;
    Action action;
    std::optional<bool> newWindow;
    std::optional<bool> background;
    std::optional<Timestamp> expiresAt;

    RuleDraft(std::string name, bool enabled, Kind kind, std::string value, std::string app, Action action)
        : name(std::move(name)), enabled(enabled), kind(kind), value(std::move(value)), app(std::move(app)),
          action(std::move(action)) {}
    // The form of an existing rule.
    explicit RuleDraft(const Rule& rule);

    // The condition of the form; throws DraftError.
    Matcher matcher() const;
    // The rule the form describes, with `id`; the open-in-existing-tab flag is kept from
    // the rule being edited. Throws DraftError (name, then action, then condition).
    Rule rule(std::string id, const std::optional<Rule>& edited) const;

    bool operator==(const RuleDraft&) const = default;
};

}  // namespace qg

template <>
struct std::hash<qg::RuleDraft::Action> {
    size_t operator()(const qg::RuleDraft::Action& a) const noexcept;
};
