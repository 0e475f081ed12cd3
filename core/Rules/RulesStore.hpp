#pragma once

#include "Rules/RuleSet.hpp"
#include "Support/DocumentStore.hpp"

#include <filesystem>

namespace qg {

// The one owner of "rules.json". Every change of the rules (a remembered picker
// choice, an edit in the settings window, a reload) goes through `modify` or `apply`,
// which start from the rules as they are now (in memory, or in the file when it was
// edited by hand since), so that no writer's change is lost to another's.
class RulesStore : public DocumentStore<RuleSet> {
  public:
    explicit RulesStore(std::filesystem::path file, RuleSet initial = {}, Unreadable unreadable = Unreadable::setAside);

    // How the rules document is read and written.
    static Codec codec();
};

}  // namespace qg
