/*
 * Checks a duration made of a count and a unit: how the constructor bounds it, when it expires,
 * how a list of them is put in order, and how it is stored and titled. Expiry depends on a
 * starting moment and a calendar, so the tests choose moments next to Berlin's clock changes,
 * where a day is not 24 hours. The expiry test needs the process to run in that zone, and the
 * title checks set ICU's default locale for the whole process.
 */
#include "Rules/RememberDuration.hpp"
#include "support/BerlinTime.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace qg;
using D = RememberDuration;
using U = RememberDuration::Unit;
using namespace std::chrono_literals;

namespace {
// The texts carry their own UTC offset, so the moments do not depend on the zone the tests run in.
Timestamp at(const char* text) { return *Time::parseISO8601(text); }
}  // namespace

TEST(RememberDuration, CountsAreAtLeastOneAndBounded) {
    EXPECT_EQ(D(0, U::hour).count, 1);
    EXPECT_EQ(D(-3, U::day).count, 1);
    EXPECT_EQ(D(INT64_MAX, U::month).count, D::maxCount);
    EXPECT_EQ(D(24, U::hour).id(), "24hour");
    EXPECT_EQ(D(1, U::month).id(), "1month");
    // Equality compares count and unit, not length; the two can expire at different moments.
    EXPECT_NE(D(24, U::hour), D(1, U::day));
    EXPECT_EQ(D::defaults(), (std::vector<D>{{1, U::hour}, {24, U::hour}, {1, U::week}, {1, U::month}}));
}

TEST(RememberDuration, ExpiryFollowsTheCalendar) {
    const Calendar berlin = Calendar::current();  // TZ is Europe/Berlin here
    // The differences below hold only in this zone, so the test ends here in any other.
    ASSERT_EQ(berlin.timeZone, "Europe/Berlin");
    // The clocks go forward in the night to Sunday 29 March 2026 and back in the night to 25 October.
    Timestamp spring = at("2026-03-28T12:00:00+01:00"), autumn = at("2026-10-24T12:00:00+02:00");
    // A day keeps the time on the clock: noon at +01:00 is 11:00 UTC and noon at +02:00 is 10:00
    // UTC, so 23 hours pass. Hours count elapsed time instead.
    EXPECT_EQ(D(1, U::day).expiry(spring, berlin), at("2026-03-29T12:00:00+02:00"));
    EXPECT_EQ(D(1, U::day).expiry(spring, berlin) - spring, 23h);
    EXPECT_EQ(D(24, U::hour).expiry(spring, berlin) - spring, 24h);
    EXPECT_EQ(D(1, U::day).expiry(autumn, berlin) - autumn, 25h);
    EXPECT_EQ(D(1, U::week).expiry(spring, berlin), at("2026-04-04T12:00:00+02:00"));
    // The odd nanoseconds must survive, so the expiry is not rounded to whole seconds.
    EXPECT_EQ(D(2, U::hour).expiry(spring + 123456789ns, berlin), spring + 123456789ns + 7200s);
    // February has no 31st, so the month ends on its last day: the 28th in 2026, the 29th in the
    // leap year 2028.
    EXPECT_EQ(D(1, U::month).expiry(at("2026-01-31T10:00:00+01:00"), berlin), at("2026-02-28T10:00:00+01:00"));
    EXPECT_EQ(D(1, U::month).expiry(at("2028-01-31T10:00:00+01:00"), berlin), at("2028-02-29T10:00:00+01:00"));

    // A calendar that cannot answer: each unit keeps its own length.
    const Calendar broken{"No/Such_Zone"};
    EXPECT_EQ(D(3, U::hour).expiry(spring, broken) - spring, 3h);
    // From the same start the Berlin calendar gave 23 hours; without a usable zone a day is a flat
    // 24, and a month is 30 such days.
    EXPECT_EQ(D(1, U::day).expiry(spring, broken) - spring, 24h);
    EXPECT_EQ(D(2, U::week).expiry(spring, broken) - spring, 14 * 24h);
    EXPECT_EQ(D(1, U::month).expiry(spring, broken) - spring, 30 * 24h);
    // Far beyond what a time point can hold the expiry stays at the end of the range.
    D huge;
    // Setting the fields directly goes around the constructor's upper bound.
    huge.count = INT64_MAX;
    huge.unit = U::month;
    // Arithmetic that wrapped around would give an early moment and fail this comparison.
    EXPECT_GT(huge.expiry(spring, berlin), D(D::maxCount - 1, U::day).expiry(spring, berlin));
}

TEST(RememberDuration, Normalising) {
    const Calendar berlin{"Europe/Berlin"};
    Timestamp ordinary = at("2026-03-10T12:00:00+01:00"), spring = at("2026-03-28T12:00:00+01:00"),
              autumn = at("2026-10-24T12:00:00+02:00");
    struct Case {
        std::vector<D> input;
        Timestamp moment;
        std::vector<D> expected;
    };
    D zeroHour;
    // Set after construction, because the constructor would turn 0 into 1. Normalising does that
    // instead, and the result then merges with the other one-hour entry.
    zeroHour.count = 0;
    // Order follows the expiry from the given moment, so the same pair swaps around a clock
    // change. In the last case 10 and 9 hours come first in the input but are the ones dropped, so
    // sorting precedes the cut to eight.
    const Case cases[] = {
        {{zeroHour, {1, U::hour}}, ordinary, {{1, U::hour}}},
        {{{1, U::month}, {1, U::hour}, {1, U::week}}, ordinary, {{1, U::hour}, {1, U::week}, {1, U::month}}},
        {{{24, U::hour}, {1, U::day}}, ordinary, {{24, U::hour}, {1, U::day}}},  // same expiry: order kept
        {{{24, U::hour}, {1, U::day}}, spring, {{1, U::day}, {24, U::hour}}},    // a 23-hour day
        {{{1, U::day}, {24, U::hour}}, autumn, {{24, U::hour}, {1, U::day}}},    // a 25-hour day
        {{{10, U::hour},
          {9, U::hour},
          {8, U::hour},
          {7, U::hour},
          {6, U::hour},
          {5, U::hour},
          {4, U::hour},
          {3, U::hour},
          {2, U::hour},
          {1, U::hour}},
         ordinary,
         {{1, U::hour},
          {2, U::hour},
          {3, U::hour},
          {4, U::hour},
          {5, U::hour},
          {6, U::hour},
          {7, U::hour},
          {8, U::hour}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(nlohmann::json(c.input).dump());
        EXPECT_EQ(D::normalized(c.input, c.moment, berlin), c.expected);
    }
}

TEST(RememberDuration, JSONAndTitle) {
    using nlohmann::json;
    EXPECT_EQ(json(D(2, U::week)), json::parse(R"({"count": 2, "unit": "week"})"));
    EXPECT_EQ(json::parse(R"({"count": 0, "unit": "day"})").get<D>().count, 0);  // read as written
    EXPECT_EQ(json::parse(R"({"count": -4, "unit": "day"})").get<D>().count, -4);
    // 4294967297 is 2^32 + 1, which would become 1 if cut to 32 bits; it has to end at the upper
    // bound instead.
    EXPECT_EQ(json::parse(R"({"count": 4294967297, "unit": "hour"})").get<D>().count, D::maxCount);
    for (const char* bad : {R"({"count": 1, "unit": "year"})", R"({"count": 1, "unit": "Hour"})", R"({"count": 1})",
                            R"({"unit": "hour"})", R"({"count": "1", "unit": "hour"})",
                            R"({"count": 1.5, "unit": "hour"})", R"([1, "hour"])"}) {
        SCOPED_TRACE(bad);
        // Each text is valid JSON, so the exception comes from the conversion, not from parsing.
        EXPECT_THROW(json::parse(bad).get<D>(), json::exception);
    }
    // English titles keep their own unit.
    UErrorCode status = U_ZERO_ERROR;
    // Titles are compared as English text, so the locale must be set before the first of them is
    // made.
    icu::Locale::setDefault(icu::Locale::getEnglish(), status);
    EXPECT_EQ(D(1, U::hour).title(), "1 hour");
    EXPECT_EQ(D(24, U::hour).title(), "24 hours");
    EXPECT_EQ(D(1, U::week).title(), "1 week");
    EXPECT_EQ(D(3, U::month).title(), "3 months");
}
