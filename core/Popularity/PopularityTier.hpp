#pragma once

#include <array>
#include <optional>
#include <string>

namespace qg {

// How popular a site is, from the list of the one million most visited sites.
// Ordered from most to least popular; the raw values 1 to 4 are the digits the
// store file holds.
enum class PopularityTier { top1k = 1, top10k = 2, top100k = 3, top1m = 4 };

namespace PopularityTiers {
inline constexpr std::array<PopularityTier, 4> all = {PopularityTier::top1k, PopularityTier::top10k,
                                                      PopularityTier::top100k, PopularityTier::top1m};

// Ranks up to 1,000 (and any rank below 1), 10,000, 100,000, and above.
constexpr PopularityTier fromRank(long long rank) {
    if (rank <= 1000) return PopularityTier::top1k;
    if (rank <= 10000) return PopularityTier::top10k;
    if (rank <= 100000) return PopularityTier::top100k;
    return PopularityTier::top1m;
}
constexpr std::optional<PopularityTier> fromRaw(int raw) {
    if (raw < 1 || raw > 4) return std::nullopt;
    return static_cast<PopularityTier>(raw);
}
constexpr int raw(PopularityTier tier) { return static_cast<int>(tier); }
// "among the 1,000 most visited sites" and so on, translated.
std::string label(PopularityTier tier);
}  // namespace PopularityTiers

}  // namespace qg
