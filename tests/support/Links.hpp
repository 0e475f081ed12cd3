#pragma once

// Links for tests.

#include "Model/URL.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace qgtest {

// The link `text` names. Text that does not parse fails the test (gtest reports
// the exception with the text) instead of going on with no link.
inline qg::URL url(std::string_view text) {
    auto parsed = qg::URL::parse(text);
    if (!parsed) throw std::invalid_argument("not a link: " + std::string(text));
    return *parsed;
}

}  // namespace qgtest
