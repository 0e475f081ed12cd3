// Apart from the rest of Time.cpp: the zone comes from ICU, which programs that only
// convert stored times (the front program handing over links) do not load.
#include "Support/Time.hpp"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace qg::Time {

std::string iso8601(Timestamp t, std::string_view timeZone) {
    using namespace std::chrono;
    auto secs = floor<seconds>(t).time_since_epoch().count();
    std::unique_ptr<icu::TimeZone> zone(
        timeZone.empty() ? icu::TimeZone::createDefault()
                         : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(std::string(timeZone))));
    int32_t rawOffset = 0, dstOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(static_cast<UDate>(secs) * 1000.0, false, rawOffset, dstOffset, status);
    long offset = U_SUCCESS(status) ? (rawOffset + dstOffset) / 1000 : 0;
    time_t local = static_cast<time_t>(secs + offset);
    std::tm tm{};
    gmtime_r(&local, &tm);
    char buf[96];
    if (offset == 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
    } else {
        long a = std::labs(offset);
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
    }
    return buf;
}

}  // namespace qg::Time
