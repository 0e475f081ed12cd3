#include "SettingsPanes/RememberDurationsEditor.hpp"

#include "Support/L10n.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace qg {

void RememberDurationsEditor::setCount(size_t position, int64_t count) {
    host_.updateSettings([&](AppSettings& settings) {
        auto& list = settings.rememberDurations;
        if (position < list.size()) list[position].count = std::clamp(count, minCount, maxCount);
    });
}

void RememberDurationsEditor::setUnit(size_t position, RememberDuration::Unit unit) {
    host_.updateSettings([&](AppSettings& settings) {
        auto& list = settings.rememberDurations;
        if (position < list.size()) list[position].unit = unit;
    });
}

void RememberDurationsEditor::remove(size_t position) {
    host_.updateSettings([&](AppSettings& settings) {
        auto& list = settings.rememberDurations;
        if (position < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
    });
}

void RememberDurationsEditor::add() {
    host_.updateSettings([](AppSettings& settings) {
        auto& list = settings.rememberDurations;
        int64_t n = 2;
        while (std::find(list.begin(), list.end(), RememberDuration(n, RememberDuration::Unit::day)) != list.end()) ++n;
        list.emplace_back(n, RememberDuration::Unit::day);
    });
}

void RememberDurationsEditor::restoreDefaults() {
    host_.updateSettings([](AppSettings& settings) { settings.rememberDurations = RememberDuration::defaults(); });
}

std::string RememberDurationsEditor::unitTitle(RememberDuration::Unit unit) {
    switch (unit) {
    case RememberDuration::Unit::hour: return L10n::tr("hours");
    case RememberDuration::Unit::day: return L10n::tr("days");
    case RememberDuration::Unit::week: return L10n::tr("weeks");
    case RememberDuration::Unit::month: return L10n::tr("months");
    }
    return {};
}

namespace {
std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The distance in the largest whole unit that fits, as the locale words it ("in 2 hours", "tomorrow").
std::string relative(Timestamp moment, Timestamp now) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), status);
    const double seconds = std::chrono::duration<double>(moment - now).count();
    if (U_FAILURE(status)) return std::to_string(static_cast<long long>(seconds / 60)) + " min";
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {{365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
                                     {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
                                     {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE}};
    double value = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_MINUTE;
    for (const auto& step : steps)
        if (std::abs(seconds) >= step.seconds || step.unit == UDAT_REL_UNIT_MINUTE) {
            value = std::round(seconds / step.seconds);
            unit = step.unit;
            break;
        }
    icu::UnicodeString text;
    formatter.formatNumeric(value, unit, text, status);
    if (unit == UDAT_REL_UNIT_DAY && std::abs(value) <= 1) {
        icu::UnicodeString named;
        UErrorCode namedStatus = U_ZERO_ERROR;
        formatter.format(value, unit, named, namedStatus);
        if (U_SUCCESS(namedStatus)) text = named;
    }
    return U_FAILURE(status) ? std::string() : utf8(text);
}

std::string fullDate(Timestamp moment) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kFull, icu::DateFormat::kShort));
    if (!format) return {};
    icu::UnicodeString text;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    format->format(static_cast<UDate>(ms), text);
    return utf8(text);
}
}  // namespace

RuleExpiryLabel RuleExpiryLabel::at(Timestamp expiresAt, Timestamp now) {
    RuleExpiryLabel label;
    label.expired = now >= expiresAt;
    label.text = label.expired ? L10n::tr("Expired") : L10n::tr("Expires %@", {relative(expiresAt, now)});
    label.tooltip = fullDate(expiresAt);
    return label;
}

}  // namespace qg
