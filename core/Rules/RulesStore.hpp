#pragma once

#include "Rules/RuleSet.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace qg {

// The one owner of "rules.json". Every change of the rules (a remembered picker
// choice, an edit in the settings window, a reload) goes through `modify`, which
// starts from the rules as they are now, so that no writer's change is lost to
// another's. One change at a time; the file is rewritten whole each time.
class RulesStore {
public:
    explicit RulesStore(std::filesystem::path file, RuleSet initial = {});

    const std::filesystem::path& file() const { return file_; }
    RuleSet current() const;
    // Applies `change` to the current rules and saves the result; the current
    // rules change only when the save succeeded. Returns the new rules; throws
    // FileError (and whatever `change` throws) with nothing changed.
    RuleSet modify(const std::function<RuleSet(const RuleSet&)>& change);
    // Applies `change` like `modify`, but the current rules take the result even when
    // it cannot be saved (the file keeps its old content until a later save).
    struct Applied {
        RuleSet rules;
        std::optional<std::string> saveError;
    };
    Applied apply(const std::function<RuleSet(const RuleSet&)>& change);
    // Replaces the rules with the given set and saves it.
    RuleSet replace(const RuleSet& rules);
    // Takes the rules read from the file by someone else (a reload) without writing.
    void adopt(RuleSet rules);

private:
    std::filesystem::path file_;
    RuleSet rules_;
    mutable std::mutex mutex_;
};

}  // namespace qg
