#pragma once

#include "Support/Time.hpp"

#include <cstdint>
#include <optional>

namespace qg {

// The time units browsers store in their databases.
namespace BrowserTime {
// Microseconds between 1601-01-01 (Chromium's epoch) and 1970-01-01.
inline constexpr int64_t chromiumEpochOffset = 11644473600LL * 1000000LL;

// Microseconds since 1970, held to what a Timestamp can hold.
Timestamp fromUnixMicroseconds(int64_t microseconds);
// Microseconds since 1970 of `t`.
int64_t unixMicroseconds(Timestamp t);

// Chromium: microseconds since 1601; nothing below 1.
std::optional<Timestamp> chromium(int64_t value);
int64_t toChromium(Timestamp t);
// Firefox cookie expiry: seconds since 1970, or milliseconds above 100,000,000,000; nothing below 1.
std::optional<Timestamp> firefoxExpiry(int64_t value);
// Firefox access and visit times: microseconds since 1970; nothing below 1.
std::optional<Timestamp> firefox(int64_t value);
}  // namespace BrowserTime

}  // namespace qg
