#pragma once

#include "Index/DomainSignals.hpp"
#include "Index/SourceIssue.hpp"
#include "Support/Time.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qg {

// Signals of the browsers' own data, by registrable domain (lower case). A domain
// without signals has no entry. A plain value: the stages read copies of it.
struct SignalIndex {
    std::unordered_map<std::string, DomainSignals> domains;
    // When the build that made it started; nothing before the first build.
    std::optional<Timestamp> builtAt;
    // The databases that could not be read, in the order they were tried.
    std::vector<SourceIssue> issues;

    // The signals stored under exactly `domain`, or null.
    const DomainSignals* signals(const std::string& domain) const {
        auto it = domains.find(domain);
        return it == domains.end() ? nullptr : &it->second;
    }

    bool operator==(const SignalIndex&) const = default;
};

}  // namespace qg
