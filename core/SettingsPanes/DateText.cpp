/*
 * Words moments for display through ICU in the default locale. Three of the functions are thin
 * choices of date and time style over one shared formatting helper, which keeps its formatters per
 * thread. The relative wording takes its own path: it picks a unit, rounds the distance to it and
 * lets ICU phrase the result.
 */
#include "SettingsPanes/DateText.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace qg::DateText {

namespace {
std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// One formatter per style and thread: a long log is formatted row by row.
std::string format(Timestamp moment, icu::DateFormat::EStyle date, icu::DateFormat::EStyle time) {
    struct Formatters {
        std::unique_ptr<icu::DateFormat> made[3];
    };
    thread_local Formatters formatters;
    // The slot depends on the date style alone: 0 full, 1 medium, 2 none. That is enough because
    // the callers all pass the short time style; a second time style would need slots of its own.
    const int slot = date == icu::DateFormat::kFull ? 0 : date == icu::DateFormat::kNone ? 2 : 1;
    auto& formatter = formatters.made[slot];
    if (!formatter) formatter.reset(icu::DateFormat::createDateTimeInstance(date, time));
    // ICU may fail to make a formatter; the text is then empty, and creation is tried again on the
    // next call.
    if (!formatter) return {};
    icu::UnicodeString text;
    // UDate is a count of milliseconds since the 1970 epoch, held as a double.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    formatter->format(static_cast<UDate>(ms), text);
    return utf8(text);
}
}  // namespace

std::string relative(Timestamp moment, Timestamp now) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), status);
    const double seconds = std::chrono::duration<double>(moment - now).count();
    // Without a formatter the distance is given in minutes cut toward zero: 7200 seconds ahead
    // gives "120 min", 90 seconds ago "-1 min".
    if (U_FAILURE(status)) return std::to_string(static_cast<long long>(seconds / 60)) + " min";
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Must stay ordered from largest to smallest, since the first step that fits wins. Years count
    // as 365 days and months as 30.
    static constexpr Step steps[] = {{365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
                                     {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
                                     {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE}};
    double value = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_MINUTE;
    for (const auto& step : steps)
        if (std::abs(seconds) >= step.seconds || step.unit == UDAT_REL_UNIT_MINUTE) {
            // Rounds to the nearest unit, halves away from zero: 36 hours ahead passes the day
            // step, and 1.5 becomes 2 days. Minutes accept whatever is left, so 20 seconds gives
            // 0.
            value = std::round(seconds / step.seconds);
            unit = step.unit;
            break;
        }
    icu::UnicodeString text;
    formatter.formatNumeric(value, unit, text, status);
    // The numeric form says "1 day ago"; ICU's other form has the named days such as "yesterday".
    // If that fails, the numeric text stays.
    if (unit == UDAT_REL_UNIT_DAY && std::abs(value) <= 1) {
        icu::UnicodeString named;
        UErrorCode namedStatus = U_ZERO_ERROR;
        formatter.format(value, unit, named, namedStatus);
        if (U_SUCCESS(namedStatus)) text = named;
    }
    return U_FAILURE(status) ? std::string() : utf8(text);
}

std::string fullDate(Timestamp moment) { return format(moment, icu::DateFormat::kFull, icu::DateFormat::kShort); }

std::string abbreviatedDateTime(Timestamp moment) {
    return format(moment, icu::DateFormat::kMedium, icu::DateFormat::kShort);
}

std::string shortTime(Timestamp moment) { return format(moment, icu::DateFormat::kNone, icu::DateFormat::kShort); }

}  // namespace qg::DateText
