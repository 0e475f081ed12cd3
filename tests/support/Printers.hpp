#pragma once

// How gtest prints the core's values in failure messages.

#include "Safety/LinkSafety.hpp"

#include <ostream>

namespace qg::LinkSafety {
inline void PrintTo(const Finding& f, std::ostream* os) { *os << f.code << " | " << f.label << " | " << f.excerpt; }
}  // namespace qg::LinkSafety
