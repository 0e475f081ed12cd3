#pragma once

#include "Support/Time.hpp"

#include <string>

namespace qg::DateText {

// The distance from now in the largest whole unit that fits, as the locale words it
// ("in 2 hours", "3 days ago", "tomorrow", "yesterday").
std::string relative(Timestamp moment, Timestamp now);
// The full date with the short time ("Monday, December 14, 2026 at 9:30 PM").
std::string fullDate(Timestamp moment);
// The abbreviated date with the short time ("Dec 14, 2026, 9:30 PM").
std::string abbreviatedDateTime(Timestamp moment);
// The time of day alone, in the short style ("9:30 PM").
std::string shortTime(Timestamp moment);

}  // namespace qg::DateText
