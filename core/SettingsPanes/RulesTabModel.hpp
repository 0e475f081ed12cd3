#pragma once

#include "Rules/RuleDraft.hpp"
#include "SettingsPanes/SettingsHost.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qg {

// The Rules tab: the rules in the order they are tried, each with its summary, expiry
// and problems, and the changes made from the list. Every change is one rules update;
// a row acts on its own rule (its position and identifier), so two rules that share
// an identifier in a hand-edited file are told apart.
class RulesTabModel {
  public:
    struct Row {
        size_t position = 0;
        std::string id;
        std::string name;
        bool enabled = true;
        std::optional<Timestamp> expiresAt;
        std::string summary;
        std::vector<std::string> problems;
        bool canMoveUp = false;
        bool canMoveDown = false;
    };

    // One opening of the rule editor.
    struct Editing {
        std::optional<Rule> original;
        size_t position = 0;  // of the original
        RuleDraft draft;
        std::string title;
    };

    explicit RulesTabModel(SettingsHost& host) : host_(host) {}

    std::vector<Row> rows() const;
    // "CONDITION → ACTION".
    std::string summary(const Rule& rule) const;
    // The matcher's problems, then one line per target of an unknown browser.
    std::vector<std::string> problems(const Rule& rule) const;

    // Each change names the row by position and identifier; a row that no longer
    // holds that rule changes nothing.
    void setEnabled(size_t position, const std::string& id, bool on);
    void move(size_t position, int step);
    void remove(size_t position, const std::string& id);
    // Swaps the rule at `position` with its neighbour `step` away; nothing outside the list.
    static void move(RuleSet& rules, size_t position, int step);

    Editing newRule() const;
    std::optional<Editing> editRule(size_t position) const;
    // Builds the rule from the draft and stores it: an edited rule in its place, a new
    // one at the top. Throws RuleDraft::DraftError and stores nothing when the draft fails.
    void save(const Editing& editing, const RuleDraft& draft);
    // The model's rule to edit, taken (cleared) and opened when it names a rule.
    std::optional<Editing> takeRuleToEdit();

    // Opens rules.json in the desktop's application for it, creating an empty rule
    // set first when there is none; a failure is shown.
    void openRulesFile();

  private:
    SettingsHost& host_;
};

}  // namespace qg
