/*
 * Lists the rules as rows and carries edits back to the rule set through the host. A row is known
 * by its position and its identifier. Changes run inside updateRules on the set being changed,
 * where enabling, removing and saving compare the identifier before they touch a rule. An edit
 * starts with newRule, editRule or takeRuleToEdit, whose Editing remembers the original rule and
 * its position, and save uses these to find the rule again.
 */
#include "SettingsPanes/RulesTabModel.hpp"

#include "Catalog/TargetLabel.hpp"
#include "Model/UUID.hpp"
#include "Rules/RuleEvaluator.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/L10n.hpp"

namespace qg {

namespace {
// The rule at the position when it still is the one with that identifier.
Rule* ruleAt(RuleSet& rules, size_t position, const std::string& id) {
    // The rules may have changed since the row was drawn, so the position alone could name another
    // rule. The pointer leads into the vector and must not be kept across an insertion or removal.
    if (position >= rules.rules.size() || rules.rules[position].id != id) return nullptr;
    return &rules.rules[position];
}

// Only open and prompt actions hold browser targets; others give an empty list. The pointers lead
// into the action, which must outlive them.
std::vector<const BrowserTarget*> targetsOf(const RuleAction& action) {
    std::vector<const BrowserTarget*> out;
    if (auto* open = std::get_if<RuleActionKind::Open>(&action.kind.value)) out.push_back(&open->target);
    if (auto* prompt = std::get_if<RuleActionKind::Prompt>(&action.kind.value))
        for (const auto& target : prompt->targets) out.push_back(&target);
    return out;
}
}  // namespace

std::vector<RulesTabModel::Row> RulesTabModel::rows() const {
    const auto& rules = host_.rules().rules;
    std::vector<Row> out;
    for (size_t i = 0; i < rules.size(); ++i) {
        const Rule& rule = rules[i];
        // The last two values tell whether a rule stands before and after this one. Of three
        // rules, the first has none before it, and the last has none after it, as 2 + 1 is not
        // less than 3.
        out.push_back({i, rule.id, rule.name, rule.enabled, rule.expiresAt, summary(rule), problems(rule), i > 0,
                       i + 1 < rules.size()});
    }
    return out;
}

std::string RulesTabModel::summary(const Rule& rule) const {
    const RuleDraft draft(rule);
    std::string condition;
    // An advanced matcher has no single value to show, so its JSON stands for the condition.
    if (draft.kind == RuleDraft::Kind::advanced) {
        condition = rule.match.json();
    } else {
        condition = RuleDraft::title(draft.kind) + ": " + draft.value;
        // An application whose name the host does not know is shown by its stored identifier.
        if (draft.kind == RuleDraft::Kind::sourceWindow && !draft.app.empty())
            condition += " \u00B7 " + host_.applicationName(draft.app).value_or(draft.app);
    }
    const auto& catalog = host_.catalog();
    const std::string action = std::visit(
        [&](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, RuleActionKind::Open>)
                return L10n::tr("open %@", {TargetLabel::text(v.target, catalog)});
            if constexpr (std::is_same_v<V, RuleActionKind::Prompt>) {
                std::string labels;
                for (const auto& target : v.targets) {
                    if (!labels.empty()) labels += ", ";
                    labels += TargetLabel::text(target, catalog);
                }
                return L10n::tr("ask among %@", {labels});
            }
            if constexpr (std::is_same_v<V, RuleActionKind::OpenInApp>)
                return L10n::tr("open in app %@", {v.desktopID});
            if constexpr (std::is_same_v<V, RuleActionKind::Rewrite>) return v.rewrite.summary();
            return L10n::tr("ignore");
        },
        rule.action.kind.value);
    return condition + " \u2192 " + action;
}

std::vector<std::string> RulesTabModel::problems(const Rule& rule) const {
    auto out = RuleEvaluator::problems(rule.match);
    // Each target is checked by itself, so a prompt with two unknown browsers adds two messages
    // after those of the matcher.
    for (const auto* target : targetsOf(rule.action))
        if (!host_.catalog().browser(target->browser))
            out.push_back(L10n::tr("unknown browser %@: rule skipped", {target->browser}));
    return out;
}

void RulesTabModel::setEnabled(size_t position, const std::string& id, bool on) {
    host_.updateRules([&](RuleSet& rules) {
        if (Rule* rule = ruleAt(rules, position, id)) rule->enabled = on;
    });
}

void RulesTabModel::move(RuleSet& rules, size_t position, int step) {
    const auto count = static_cast<long long>(rules.rules.size());
    const auto from = static_cast<long long>(position);
    // The sum is signed so that a step up from position 0 gives -1 and is refused by the range
    // check, where an unsigned value would wrap to a huge one.
    const long long to = from + step;
    if (from < 0 || from >= count || to < 0 || to >= count) return;
    // The two rules change places and those between them stay. For a step of 1 or -1 that is the
    // same as moving the rule by one.
    std::swap(rules.rules[static_cast<size_t>(from)], rules.rules[static_cast<size_t>(to)]);
}

void RulesTabModel::move(size_t position, int step) {
    host_.updateRules([&](RuleSet& rules) { move(rules, position, step); });
}

void RulesTabModel::remove(size_t position, const std::string& id) {
    host_.updateRules([&](RuleSet& rules) {
        if (ruleAt(rules, position, id)) rules.rules.erase(rules.rules.begin() + static_cast<std::ptrdiff_t>(position));
    });
}

RulesTabModel::Editing RulesTabModel::newRule() const {
    const auto targets = host_.settings().orderedTargets(host_.catalog().allTargets());
    RuleDraft::Action action{RuleDraft::Action::Ignore{}};
    if (!targets.empty()) action = {RuleDraft::Action::Open{targets.front()}};
    // Without an original, save does not look at the position, so the 0 has no meaning here.
    return {std::nullopt, 0, RuleDraft("", true, RuleDraft::Kind::domain, "", "", action), L10n::tr("New Rule")};
}

std::optional<RulesTabModel::Editing> RulesTabModel::editRule(size_t position) const {
    const auto& rules = host_.rules().rules;
    if (position >= rules.size()) return std::nullopt;
    // Editing gets a copy of the rule, which stays as it was at this moment even if the stored
    // rules change while the editor is open.
    return Editing{rules[position], position, RuleDraft(rules[position]), L10n::tr("Edit Rule")};
}

void RulesTabModel::save(const Editing& editing, const RuleDraft& draft) {
    const std::string id = editing.original ? editing.original->id : UUID::random().text();
    // The rule is built before the update starts, so an exception from the draft leaves the stored
    // rules untouched.
    Rule rule = draft.rule(id, editing.original);
    host_.updateRules([&](RuleSet& rules) {
        auto& list = rules.rules;
        if (editing.original) {
            // The remembered position is tried first. If the rule was moved meanwhile, the search
            // by identifier finds it at its new place. Each path that moves the rule out returns
            // at once, so it is never used twice.
            if (Rule* same = ruleAt(rules, editing.position, id)) {
                *same = std::move(rule);
                return;
            }
            for (auto& existing : list)
                if (existing.id == id) {
                    existing = std::move(rule);
                    return;
                }
        }
        // New rules go to the front, and so does an edited rule that was removed in the meantime,
        // which keeps its old identifier.
        list.insert(list.begin(), std::move(rule));
    });
}

std::optional<RulesTabModel::Editing> RulesTabModel::takeRuleToEdit() {
    const auto id = host_.ruleToEdit();
    if (!id) return std::nullopt;
    // The request is cleared before the search, so it is served once even when no rule has that
    // identifier. The local copy of the identifier is unaffected.
    host_.setRuleToEdit(std::nullopt);
    const auto& rules = host_.rules().rules;
    for (size_t i = 0; i < rules.size(); ++i)
        if (rules[i].id == *id) return editRule(i);
    return std::nullopt;
}

void RulesTabModel::openRulesFile() {
    const auto file = host_.rulesFile();
    const std::string title = L10n::tr("Could not open %@", {file.filename().string()});
    try {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            // When no file is found, an empty rule set is written so that there is something to
            // open. The folder has to come first, as the file is saved into it.
            AtomicFile::createFolder(file.parent_path());
            RuleSet().save(file);
        }
        host_.openFile(file);
    } catch (const std::exception& error) {
        // A failure to create the folder, save or open that arrives as a standard exception ends
        // here as a message and does not reach the caller.
        host_.showFailure(title, error.what());
    }
}

}  // namespace qg
