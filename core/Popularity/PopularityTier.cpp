/*
 * Gives each tier its translated phrase, and an empty string for a value cast from outside the
 * four enumerators, which matches no case.
 */
#include "Popularity/PopularityTier.hpp"

#include "Support/L10n.hpp"

namespace qg::PopularityTiers {

std::string label(PopularityTier tier) {
    switch (tier) {
    case PopularityTier::top1k: return L10n::tr("among the 1,000 most visited sites");
    case PopularityTier::top10k: return L10n::tr("among the 10,000 most visited sites");
    case PopularityTier::top100k: return L10n::tr("among the 100,000 most visited sites");
    case PopularityTier::top1m: return L10n::tr("among the 1 million most visited sites");
    }
    return {};
}

}  // namespace qg::PopularityTiers
