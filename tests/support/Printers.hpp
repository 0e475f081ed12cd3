/*
 * Gives gtest readable text for three types; each overload sits in its type's own namespace,
 * because gtest finds PrintTo by argument-dependent lookup and would otherwise fall back to its
 * default output.
 */
#pragma once

// How gtest prints the core's values in failure messages.

#include "Catalog/BrowserDefinition.hpp"
#include "LinkPrep/ShortLinkExpansion.hpp"
#include "Safety/LinkSafety.hpp"

#include <nlohmann/json.hpp>

#include <ostream>

namespace qg {
inline void PrintTo(const BrowserDefinition& definition, std::ostream* os) { *os << nlohmann::json(definition).dump(); }

// An expansion without a failure prints "no failure".
inline void PrintTo(const ShortLinkExpansion& e, std::ostream* os) {
    *os << "{" << e.url.absoluteString() << ", " << e.hops.size() << " hop(s), " << e.failure.value_or("no failure")
        << "}";
}
}  // namespace qg

namespace qg::LinkSafety {
inline void PrintTo(const Finding& f, std::ostream* os) { *os << f.code << " | " << f.label << " | " << f.excerpt; }
}  // namespace qg::LinkSafety
