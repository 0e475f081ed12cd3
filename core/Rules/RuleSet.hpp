#pragma once

#include "Model/LinkRequest.hpp"
#include "Model/RouteTarget.hpp"
#include "Model/RoutingContext.hpp"
#include "Rules/Rule.hpp"
#include "Rules/RuleSetError.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qg {

// The rules document, "rules.json": the rules in the order they are tried.
struct RuleSet {
    static constexpr int64_t currentVersion = 1;

    int64_t version = currentVersion;
    std::vector<Rule> rules;

    RuleSet() = default;
    explicit RuleSet(std::vector<Rule> rules) : rules(std::move(rules)) {}

    // The largest "rules.json" read (tens of thousands of rules).
    static constexpr size_t maxFileBytes = size_t(32) << 20;

    // The document at `file`; version 1 without rules when there is no file. Throws
    // FileError (unreadable, not a regular file, larger than maxFileBytes),
    // DecodingError (not a rules document; its text names the rule and the key) or
    // RuleSetError::unsupportedVersion (version 2 or later).
    static RuleSet load(const std::filesystem::path& file);
    // Writes the document atomically, pretty-printed with sorted keys, through a
    // symbolic link at `file`. An existing file that does not load is first set aside
    // ("NAME.corrupt", "NAME.corrupt.1", …) rather than overwritten; its new location
    // is returned then. Throws FileError.
    std::optional<std::filesystem::path> save(const std::filesystem::path& file) const;

    // The document's text and back (`load` without the file). `decode` throws as `load` does.
    std::string encoded() const;
    static RuleSet decode(std::string_view text);

    // The document without its expired rules (disabled ones stay), version kept.
    RuleSet removingExpired(Timestamp moment) const;
    // The first rule active at the context's `now` whose action opens exactly `target`
    // (an `open` target or an `openInApp` bundle) and whose matcher holds.
    std::optional<Rule> decidingRule(const RouteTarget& target, const LinkRequest& request,
                                     const RoutingContext& context) const;

    bool operator==(const RuleSet&) const = default;
};

// {"version", "rules"}, both required. An unreadable rule is named by its position
// (from 1) and its name: rule 3 ("Work"), key "match.host": ….
void to_json(nlohmann::json& j, const RuleSet& rules);
void from_json(const nlohmann::json& j, RuleSet& rules);

}  // namespace qg

template <>
struct std::hash<qg::RuleSet> {
    size_t operator()(const qg::RuleSet& s) const noexcept;
};
