/*
 * Pins the wording, order and tone of the lines that SiteInfoText makes from registrations,
 * certificates, popularity and errors. Records are built by hand and judged against one fixed
 * time, so relative ages such as "2 days ago" come out the same on any day. Many checks address a
 * line by its index and therefore depend on which optional lines come before it. The written dates
 * also depend on the process's time zone, which is set while the globals are initialized, before a
 * test runs.
 */
#include "SiteInfo/SiteInfoError.hpp"
#include "SiteInfo/SiteInfoText.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace qg;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Tone = SiteInfoLine::Tone;

namespace {

// Dates are written in the process's zone: UTC here, set before ICU reads it.
const bool utc = [] {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The value only gives the global something to hold; what counts is the side effect of its
    // initializer, which runs before main.
    return true;
}();

// Noon UTC, so that every zone within eleven hours sees the same day.
const Timestamp now = *Time::parseISO8601("2026-12-14T12:00:00Z");

// Takes fractions and negative numbers: -2.5 is sixty hours before now, which is midnight at the
// start of December 12.
Timestamp daysFromNow(double days) {
    return now + std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(days * 86400));
}

}  // namespace

// A domain's age decides the tone of its "Registered" line and whether a note follows. Ten days is
// danger, 100 days a warning, 200 days normal; a date three days in the future counts as
// brand-new.
TEST(SiteInfoTextTest, RegistrationLinesJudgeTheDomainsAge) {
    struct Case {
        std::optional<double> ageDays;
        Tone tone;
        std::optional<SiteInfoLine> note;
    } cases[] = {
        {10, Tone::danger, SiteInfoLine{"", "Brand-new domain: phishing sites are often only days old.", Tone::danger}},
        {-3, Tone::danger, SiteInfoLine{"", "Brand-new domain: phishing sites are often only days old.", Tone::danger}},
        {100, Tone::warning, SiteInfoLine{"", "Young domain: registered less than six months ago.", Tone::warning}},
        {200, Tone::normal, std::nullopt},
        {std::nullopt, Tone::normal, std::nullopt},
    };
    for (const auto& c : cases) {
        DomainRegistration record;
        record.domain = "shop.test";
        // The sign is turned round: an age of 10 becomes a date ten days ago, an age of -3 a date
        // three days ahead.
        if (c.ageDays) record.registered = daysFromNow(-*c.ageDays);
        auto lines = SiteInfoText::registration(record, now, "en");
        EXPECT_EQ(lines.at(1).label, "Registered");
        EXPECT_EQ(lines.at(1).tone, c.tone);
        if (c.note) {
            EXPECT_EQ(lines.at(2), *c.note);
        } else {
            // This record has neither an expiry nor a change date, so without a note the registrar
            // follows at once.
            EXPECT_EQ(lines.at(2).label, "Registrar");
        }
        // An unknown date keeps its line and says so, rather than dropping out and shifting the
        // later ones.
        if (!c.ageDays) {
            EXPECT_EQ(lines.at(1).value, "date not published");
        }
    }
    // A date before what the clock holds (held to its first instant) is long past, not new.
    DomainRegistration ancient;
    ancient.registered = Time::parseISO8601("1010-01-02T00:00:00Z");
    auto lines = SiteInfoText::registration(ancient, now, "en");
    EXPECT_EQ(lines.at(1).tone, Tone::normal);
    EXPECT_EQ(lines.at(2).label, "Registrar");
}

TEST(SiteInfoTextTest, AFullRegistrationInEnglish) {
    DomainRegistration record;
    record.domain = "xn--e1afmkfd.xn--p1ai";
    record.registered = *Time::parseISO8601("2010-03-12T12:00:00Z");
    // One second past the end is enough for the danger tone.
    record.expires = now - std::chrono::seconds(1);
    // Twelve days read as "1 week ago": this line counts in weeks and cuts 1.7 down to 1.
    record.lastChanged = daysFromNow(-12);
    record.registrantHidden = true;
    record.registrantCountry = "DE";
    // Both spellings, with spaces and in camel case, are understood. The two transfer locks merge
    // into one note, the hold moves to the front although it is listed third, and "active" adds
    // nothing.
    record.status = {"client transfer prohibited", "serverTransferProhibited", "client hold", "active"};
    EXPECT_THAT(SiteInfoText::registration(record, now, "en"),
                ElementsAre(SiteInfoLine{"Domain", "пример.рф", Tone::normal},
                            SiteInfoLine{"Registered", "Mar 12, 2010 (16 years ago)", Tone::normal},
                            SiteInfoLine{"Expires", "Dec 14, 2026 (1 second ago)", Tone::danger},
                            SiteInfoLine{"Last changed", "Dec 2, 2026 (1 week ago)", Tone::normal},
                            SiteInfoLine{"Registrar", "not published", Tone::normal},
                            SiteInfoLine{"Owner", "hidden (privacy) · Germany", Tone::normal},
                            SiteInfoLine{"Status",
                                         "on hold (switched off by the registry or registrar), locked "
                                         "against transfer",
                                         Tone::danger}));

    record.registrantOrganization = "Shop GmbH";
    // A country given by name is shown as it stands, while the code "DE" above was turned into
    // "Germany".
    record.registrantCountry = "Germany";
    record.registrar = "Registrar AG";
    record.status = {"pending Transfer"};
    auto lines = SiteInfoText::registration(record, now, "en");
    EXPECT_EQ(lines.at(4), (SiteInfoLine{"Registrar", "Registrar AG", Tone::normal}));
    EXPECT_EQ(lines.at(5), (SiteInfoLine{"Owner", "Shop GmbH · Germany", Tone::normal}));
    EXPECT_EQ(lines.at(6), (SiteInfoLine{"Status", "being transferred", Tone::normal}));
    // A status without a note removes the whole "Status" line, which leaves six of the seven
    // lines.
    record.status = {"active"};
    EXPECT_EQ(SiteInfoText::registration(record, now, "en").size(), 6u);
}

TEST(SiteInfoTextTest, StatusNotesInTheirOrderEachOnce) {
    using Notes = std::vector<std::pair<std::string, Tone>>;
    // Eight statuses become six notes in a fixed order, whatever the order of the input: the two
    // holds share one note, and "pending restore" adds none of its own.
    EXPECT_EQ(SiteInfoText::statusNotes({"clientTransferProhibited", "pendingDelete", "inactive", "redemption period",
                                         "serverHold", "clientHold", "pendingTransfer", "pending restore"}),
              (Notes{{"on hold (switched off by the registry or registrar)", Tone::danger},
                     {"expired, in redemption period", Tone::danger},
                     {"about to be deleted", Tone::danger},
                     {"inactive (no name servers)", Tone::danger},
                     {"being transferred", Tone::normal},
                     {"locked against transfer", Tone::normal}}));
    // Statuses without a note are dropped, not shown in their raw form.
    EXPECT_THAT(SiteInfoText::statusNotes({"active", "client update prohibited"}), IsEmpty());
}

TEST(SiteInfoTextTest, CertificateLines) {
    CertificateReport report;
    report.trusted = true;
    report.commonName = "shop.test";
    // The name already shown is not counted again: three names, one of them the common name, give
    // "and 2 other names".
    report.subjectAltNames = {"shop.test", "www.shop.test", "cdn.shop.test"};
    report.organization = "Shop GmbH";
    report.issuerOrganization = "Test CA";
    report.issuerCommonName = "Test CA R3";
    // Midnight on December 12, two and a half days ago, shown as "2 days ago" because the fraction
    // is cut. So fresh a certificate gets the warning tone.
    report.validFrom = std::chrono::floor<std::chrono::seconds>(daysFromNow(-2.5));
    // Twelve hours after noon is already December 15, so the date shows the next day while the
    // relative part still counts hours.
    report.validUntil = std::chrono::floor<std::chrono::seconds>(now + std::chrono::hours(12));
    report.chainLength = 3;
    EXPECT_THAT(SiteInfoText::certificate(report, now, "en"),
                ElementsAre(SiteInfoLine{"Certificate", "valid and trusted by this system", Tone::good},
                            SiteInfoLine{"Issued to", "shop.test (and 2 other names)", Tone::normal},
                            SiteInfoLine{"Verified organization", "Shop GmbH", Tone::good},
                            SiteInfoLine{"Issued by", "Test CA (Test CA R3)", Tone::normal},
                            SiteInfoLine{"Issued on", "Dec 12, 2026 (2 days ago)", Tone::warning},
                            SiteInfoLine{"Valid until", "Dec 15, 2026 (in 12 hours)", Tone::warning}));

    CertificateReport expired;
    expired.trustError = "certificate has expired";
    // Without a common name the first alternative name stands in, decoded from its ASCII form, and
    // the rest are counted.
    expired.subjectAltNames = {"xn--e1afmkfd.xn--p1ai", "other.test"};
    // Equal organization and common name are written once, not as "Self (Self)".
    expired.issuerOrganization = expired.issuerCommonName = "Self";
    expired.validFrom = std::chrono::floor<std::chrono::seconds>(daysFromNow(-400));
    expired.validUntil = std::chrono::floor<std::chrono::seconds>(daysFromNow(-1));
    EXPECT_THAT(SiteInfoText::certificate(expired, now, "en"),
                ElementsAre(SiteInfoLine{"Certificate", "NOT trusted: certificate has expired", Tone::danger},
                            SiteInfoLine{"Issued to", "пример.рф (and 1 other name)", Tone::normal},
                            SiteInfoLine{"Issued by", "Self", Tone::normal},
                            SiteInfoLine{"Issued on", "Nov 9, 2025 (1 year ago)", Tone::normal},
                            SiteInfoLine{"Valid until", "Dec 13, 2026 (1 day ago)", Tone::danger}));

    // An empty report leaves just the verdict. Missing names and dates drop their lines here,
    // whereas a registration says "not published" for a missing registrar.
    CertificateReport bare;
    EXPECT_THAT(SiteInfoText::certificate(bare, now, "en"),
                ElementsAre(SiteInfoLine{"Certificate", "NOT trusted", Tone::danger}));
}

// The last argument asks for days instead of weeks: twelve days are "in 12 days" with it and "in 1
// week" without. Beyond a year it makes no difference, and 700 days read as "1 year ago". The
// language sets both the date format and the words.
TEST(SiteInfoTextTest, DatesInDaysOnlyWithinAYear) {
    EXPECT_EQ(SiteInfoText::dated(daysFromNow(12), now, "en", true), "Dec 26, 2026 (in 12 days)");
    EXPECT_EQ(SiteInfoText::dated(daysFromNow(12), now, "en", false), "Dec 26, 2026 (in 1 week)");
    EXPECT_EQ(SiteInfoText::dated(daysFromNow(-700), now, "en", true), "Jan 13, 2025 (1 year ago)");
    EXPECT_EQ(SiteInfoText::dated(daysFromNow(-3), now, "de", true), "11.12.2026 (vor 3 Tagen)");
}

// The first case has a tier but no list: a missing list wins over the tier. With the list present,
// an absent tier means the site is not on it, which is still a normal tone.
TEST(SiteInfoTextTest, PopularityLine) {
    struct Case {
        std::optional<PopularityTier> tier;
        bool available;
        std::string value;
        Tone tone;
    } cases[] = {
        {PopularityTier::top1k, false, "list of most visited sites not downloaded yet", Tone::normal},
        {PopularityTier::top1k, true, "among the 1,000 most visited sites", Tone::good},
        {PopularityTier::top10k, true, "among the 10,000 most visited sites", Tone::good},
        {PopularityTier::top100k, true, "among the 100,000 most visited sites", Tone::normal},
        {PopularityTier::top1m, true, "among the 1 million most visited sites", Tone::normal},
        {std::nullopt, true, "not in the 1 million most visited sites", Tone::normal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SiteInfoText::popularity(c.tier, c.available), (SiteInfoLine{"Popularity", c.value, c.tone}));
}

// Names inside the messages are made readable: the top-level domain "XN--P1AI" is decoded whatever
// its case, and "COM" is put in lower case.
TEST(SiteInfoTextTest, FailureMessages) {
    struct Case {
        SiteInfoError error;
        std::string text;
    } cases[] = {
        {SiteInfoError::ipAddress("127.0.0.1"),
         "127.0.0.1 is an IP address: there is no domain registration to look up."},
        {SiteInfoError::noRegistrableDomain("co.uk"), "co.uk is not a registrable domain."},
        {SiteInfoError::noRDAP("XN--P1AI"), "The registry of .рф publishes no registration data (no RDAP service)."},
        {SiteInfoError::noRDAP("COM"), "The registry of .com publishes no registration data (no RDAP service)."},
        {SiteInfoError::notFound("xn--e1afmkfd.xn--p1ai"),
         "No registration found for пример.рф: the domain may not exist."},
        {SiteInfoError::http(503), "The server answered with error 503."},
        {SiteInfoError::network("Connection refused"), "Could not connect: Connection refused"},
        {SiteInfoError::noHost(), "This link has no host."},
        {SiteInfoError::invalidResponse(), "Unexpected answer from the server."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SiteInfoText::message(c.error), c.text);
        // The text must be the same by each route: from the error itself, through what(), and
        // after a trip through an exception_ptr.
        EXPECT_EQ(std::string(c.error.what()), c.text);
        EXPECT_EQ(SiteInfoText::message(std::make_exception_ptr(c.error)), c.text);
    }
    // Exceptions of other types show their own what() text.
    EXPECT_EQ(SiteInfoText::message(std::runtime_error("other")), "other");
    // The id joins label and value with the unit separator character. The escape ends before the
    // "x" because that is no hex digit; a value starting with one, such as "a", would be read as
    // part of it.
    EXPECT_EQ((SiteInfoLine{"Owner", "x", Tone::normal}).id(), std::string("Owner\x1fx"));
    EXPECT_EQ(SiteInfoTones::fromText("warning"), Tone::warning);
    // Tone names are matched with their case, and an unknown one gives no value instead of a
    // default.
    EXPECT_EQ(SiteInfoTones::fromText("Warning"), std::nullopt);
}
