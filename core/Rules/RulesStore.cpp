#include "Rules/RulesStore.hpp"

namespace qg {

RulesStore::RulesStore(std::filesystem::path file, RuleSet initial, Unreadable unreadable)
    : DocumentStore<RuleSet>(std::move(file), codec(), std::move(initial), unreadable) {}

RulesStore::Codec RulesStore::codec() {
    return {[](std::string_view text) { return RuleSet::decode(text); },
            [](const RuleSet& rules) { return rules.encoded(); }, RuleSet::maxFileBytes};
}

}  // namespace qg
