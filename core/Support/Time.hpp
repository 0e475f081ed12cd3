#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qg {

using Timestamp = std::chrono::system_clock::time_point;
// A point in time in whole seconds, for dates that may lie past what a Timestamp holds
// (about the years 1678 to 2262): a certificate valid until 9999 has one.
using FarTimestamp = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;
// A clock that can be replaced in tests.
using Clock = std::function<Timestamp()>;
Clock systemClock();

namespace Time {
// 2001-01-01 00:00:00 UTC as seconds since the Unix epoch.
inline constexpr double referenceEpoch = 978307200.0;
// Seconds since 2001-01-01 00:00:00 UTC, the form our JSON files store dates in.
double toReferenceSeconds(Timestamp t);
// The time of the seconds, held to what a Timestamp can hold (about the years 1678
// to 2262); not a number gives the reference date.
Timestamp fromReferenceSeconds(double seconds);
// Nothing when the seconds are not a finite number or lie outside what a Timestamp holds.
std::optional<Timestamp> checkedFromReferenceSeconds(double seconds);

// ISO 8601 internet date-time with whole seconds and the local offset of `timeZone`
// (an IANA zone id; empty = the process's zone), e.g. "2026-12-14T09:30:00+01:00".
std::string iso8601(Timestamp t, std::string_view timeZone = {});
// Reads "YYYY-MM-DDTHH:MM:SS[.fff](Z|+HH:MM|-HH:MM|+HHMM)"; nothing on any other text.
std::optional<Timestamp> parseISO8601(std::string_view text);
}  // namespace Time

}  // namespace qg
