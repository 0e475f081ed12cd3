/*
 * Converts browser database times to and from Timestamp, using microseconds since 1970 as the
 * common unit. Values read from a database are rejected below 1, brought to that unit and then
 * clamped to the clock's range.
 */
#include "Readers/BrowserTime.hpp"

#include <algorithm>
#include <limits>

namespace qg::BrowserTime {

namespace {
using Micro = std::chrono::microseconds;
using Tick = std::chrono::system_clock::duration;
// The widest span of microseconds whose conversion to the clock's ticks cannot overflow.
constexpr int64_t microLimit = std::chrono::duration_cast<Micro>(Tick::max()).count() - 1;
}  // namespace

Timestamp fromUnixMicroseconds(int64_t microseconds) {
    return Timestamp(std::chrono::duration_cast<Tick>(Micro(std::clamp(microseconds, -microLimit, microLimit))));
}

int64_t unixMicroseconds(Timestamp t) { return std::chrono::duration_cast<Micro>(t.time_since_epoch()).count(); }

std::optional<Timestamp> chromium(int64_t value) {
    if (value < 1) return std::nullopt;
    // Since `value` is at least 1, the subtraction cannot overflow.
    return fromUnixMicroseconds(value - chromiumEpochOffset);
}

int64_t toChromium(Timestamp t) { return unixMicroseconds(t) + chromiumEpochOffset; }

std::optional<Timestamp> firefoxExpiry(int64_t value) {
    if (value < 1) return std::nullopt;
    constexpr int64_t maxSeconds = std::numeric_limits<int64_t>::max() / 1000000;
    // The cap keeps the multiplication by 1,000 within 64 bits. 1,700,000,000,000 counts as
    // milliseconds and becomes 1,700,000,000,000,000 microseconds; 1,700,000,000 takes the seconds
    // path to the same result.
    if (value > 100000000000LL) return fromUnixMicroseconds(std::min(value, maxSeconds * 1000) * 1000);
    return fromUnixMicroseconds(value * 1000000);
}

std::optional<Timestamp> firefox(int64_t value) {
    if (value < 1) return std::nullopt;
    return fromUnixMicroseconds(value);
}

}  // namespace qg::BrowserTime
