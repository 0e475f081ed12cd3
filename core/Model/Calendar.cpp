#include "Model/Calendar.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <unordered_map>

namespace qg {

namespace {

// One Gregorian calendar per zone and thread: building an ICU calendar costs far
// more than using one, and an ICU calendar must not be shared between threads.
icu::Calendar* calendarFor(const std::string& zoneID) {
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::Calendar>> calendars;
    if (auto it = calendars.find(zoneID); it != calendars.end()) return it->second.get();
    std::unique_ptr<icu::TimeZone> zone(zoneID.empty()
                                            ? icu::TimeZone::createDefault()
                                            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID)));
    std::unique_ptr<icu::Calendar> calendar;
    if (zone && *zone != icu::TimeZone::getUnknown()) {
        UErrorCode status = U_ZERO_ERROR;
        auto gregorian = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
        if (U_SUCCESS(status)) {
            gregorian->setLenient(true);
            calendar = std::move(gregorian);
        }
    }
    if (calendars.size() >= 32) calendars.clear();
    return calendars.emplace(zoneID, std::move(calendar)).first->second.get();
}

// ICU counts whole milliseconds in a double; the rest of a moment is carried beside it.
UDate toUDate(Timestamp t) {
    using namespace std::chrono;
    return static_cast<UDate>(floor<milliseconds>(t).time_since_epoch().count());
}

Timestamp::duration belowMillisecond(Timestamp t) {
    using namespace std::chrono;
    return t - floor<milliseconds>(t);
}

std::optional<Timestamp> fromUDate(UDate ms, Timestamp::duration extra) {
    using namespace std::chrono;
    // A Timestamp counts nanoseconds in 64 bits: about 292 years either side of 1970.
    constexpr double limit = double(Timestamp::duration::max().count()) / 1e6 * 0.999;
    if (!std::isfinite(ms) || std::fabs(ms) >= limit) return std::nullopt;
    return Timestamp(duration_cast<Timestamp::duration>(milliseconds(static_cast<int64_t>(ms))) + extra);
}

}  // namespace

Calendar Calendar::current() {
    // ICU settles on the host's zone once, at its first use, and this program never sets
    // another: its id is read once, not for every link.
    static const std::string zoneID = [] {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
        icu::UnicodeString id;
        zone->getID(id);
        std::string text;
        id.toUTF8String(text);
        return text;
    }();
    return {zoneID};
}

std::optional<Calendar::LocalTime> Calendar::localTime(Timestamp moment) const {
    icu::Calendar* calendar = calendarFor(timeZone);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(moment), status);
    int dayOfWeek = calendar->get(UCAL_DAY_OF_WEEK, status);  // 1 = Sunday
    int hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    int minute = calendar->get(UCAL_MINUTE, status);
    if (U_FAILURE(status)) return std::nullopt;
    return LocalTime{(dayOfWeek + 5) % 7 + 1, hour, minute};
}

std::optional<Timestamp> Calendar::adding(Field field, int32_t amount, Timestamp moment) const {
    icu::Calendar* calendar = calendarFor(timeZone);
    if (!calendar) return std::nullopt;
    UCalendarDateFields icuField = UCAL_HOUR;
    switch (field) {
    case Field::hour: icuField = UCAL_HOUR; break;
    case Field::day: icuField = UCAL_DATE; break;
    case Field::weekOfYear: icuField = UCAL_WEEK_OF_YEAR; break;
    case Field::month: icuField = UCAL_MONTH; break;
    }
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(moment), status);
    calendar->add(icuField, amount, status);
    UDate result = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(result, belowMillisecond(moment));
}

}  // namespace qg
