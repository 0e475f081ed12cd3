#include "Domain/PublicSuffixList.hpp"
#include "Domain/PublicSuffixTables.hpp"

namespace qg {

// Made at build time from the system's public_suffix_list.dat (core/Domain/resources.cmake).
extern const PublicSuffixTables builtInPublicSuffixTables;

const PublicSuffixList& PublicSuffixList::shared() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const PublicSuffixList& list = *new const PublicSuffixList(builtInPublicSuffixTables);
    return list;
}

}  // namespace qg
