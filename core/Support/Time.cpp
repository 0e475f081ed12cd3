#include "Support/Time.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace qg {

Clock systemClock() {
    return [] { return std::chrono::system_clock::now(); };
}

namespace Time {

double toReferenceSeconds(Timestamp t) {
    using namespace std::chrono;
    return duration<double>(t.time_since_epoch()).count() - referenceEpoch;
}

namespace {

using UnixSeconds = std::chrono::duration<double>;

// The widest span of seconds since the Unix epoch whose conversion to the clock's
// ticks cannot overflow, kept a second inside the limit that double rounding blurs.
constexpr double unixLimit() {
    using namespace std::chrono;
    return double(duration_cast<seconds>(system_clock::duration::max()).count()) - 1.0;
}

bool representable(double unixSeconds) { return std::isfinite(unixSeconds) && std::fabs(unixSeconds) <= unixLimit(); }

Timestamp fromUnixSeconds(double unixSeconds) {
    using namespace std::chrono;
    return Timestamp(duration_cast<system_clock::duration>(UnixSeconds(unixSeconds)));
}

// Held to the representable span; `unixSeconds` is a number.
Timestamp clampedFromUnixSeconds(double unixSeconds) {
    return fromUnixSeconds(std::clamp(unixSeconds, -unixLimit(), unixLimit()));
}

}  // namespace

Timestamp fromReferenceSeconds(double seconds) {
    if (std::isnan(seconds)) seconds = 0;
    return clampedFromUnixSeconds(seconds + referenceEpoch);
}

std::optional<Timestamp> checkedFromReferenceSeconds(double seconds) {
    const double since1970 = seconds + referenceEpoch;
    if (!representable(since1970)) return std::nullopt;
    return fromUnixSeconds(since1970);
}

namespace {
bool digits(std::string_view s, size_t pos, size_t count, int& out) {
    if (pos + count > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The days of the month (1 to 12) in the year of the proleptic Gregorian calendar.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}
}  // namespace

std::optional<Timestamp> parseISO8601(std::string_view s) {
    int year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return std::nullopt;
    // A day the month does not have (30 February) is no date; the conversion would roll it over.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    size_t pos = 19;
    double fraction = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        double scale = 0.1;
        size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            fraction += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    long offset = 0;
    if (pos >= s.size()) return std::nullopt;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int sign = s[pos] == '-' ? -1 : 1;
        int oh, om;
        if (!digits(s, pos + 1, 2, oh)) return std::nullopt;
        size_t next = pos + 3;
        if (next < s.size() && s[next] == ':') ++next;
        if (!digits(s, next, 2, om) || oh > 23 || om > 59) return std::nullopt;
        offset = sign * (oh * 3600L + om * 60L);
        pos = next + 2;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    time_t utc = timegm(&tm);
    using namespace std::chrono;
    // A year far ahead (9999 as "never") is held to the last time a Timestamp holds.
    return clampedFromUnixSeconds(double(utc - offset) + fraction);
}

}  // namespace Time
}  // namespace qg
