#pragma once

#include "Log/LogEntry.hpp"
#include "Model/BrowserTarget.hpp"
#include "Model/Candidate.hpp"

#include <optional>
#include <unordered_map>
#include <vector>

namespace qg {

// The picker's list: the proposed candidates first, then every other visible
// target, the most used first when asked.
namespace PickerOrdering {

using Usage = std::unordered_map<BrowserTarget, long long>;

// How often each target (private flag cleared) was opened by a decision or a choice.
Usage usage(const std::vector<LogEntry>& entries);
// The target an entry counts for in the usage, if any.
std::optional<BrowserTarget> usageKey(const LogEntry& entry);
// The visible candidates (first one per target, private or not) in their order,
// then the remaining visible targets at weight 0, by usage when `byUsage` and
// there is any, else in `visible` order.
std::vector<Candidate> complete(const std::vector<Candidate>& candidates, const std::vector<BrowserTarget>& visible,
                                const Usage& usage, bool byUsage);

}  // namespace PickerOrdering
}  // namespace qg
