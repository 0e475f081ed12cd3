#include "Rules/RulesStore.hpp"

namespace qg {

RulesStore::RulesStore(std::filesystem::path file, RuleSet initial) : file_(std::move(file)), rules_(std::move(initial)) {}

RuleSet RulesStore::current() const {
    std::lock_guard lock(mutex_);
    return rules_;
}

RuleSet RulesStore::modify(const std::function<RuleSet(const RuleSet&)>& change) {
    std::lock_guard lock(mutex_);
    RuleSet next = change(rules_);
    next.save(file_);
    rules_ = next;
    return next;
}

RulesStore::Applied RulesStore::apply(const std::function<RuleSet(const RuleSet&)>& change) {
    std::lock_guard lock(mutex_);
    Applied applied{change(rules_), std::nullopt};
    rules_ = applied.rules;
    try {
        applied.rules.save(file_);
    } catch (const std::exception& error) {
        applied.saveError = error.what();
    }
    return applied;
}

RuleSet RulesStore::replace(const RuleSet& rules) {
    return modify([&](const RuleSet&) { return rules; });
}

void RulesStore::adopt(RuleSet rules) {
    std::lock_guard lock(mutex_);
    rules_ = std::move(rules);
}

}  // namespace qg
