/*
 * Checks how a domain answer in JSON becomes a DomainRegistration and how two such records are
 * merged. Short answers are put together from raw strings by the helpers below, full ones come
 * from fixture files, and both are read through parsed(). A body that is no domain object is
 * refused with a SiteInfoError of kind invalidResponse, while damaged or redacted parts inside a
 * good one leave fields unset. Merging then fills the gaps of one record from another.
 */
#include "SiteInfo/DomainRegistration.hpp"
#include "SiteInfo/SiteInfoError.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using ::testing::ElementsAre;

namespace {

DomainRegistration parsed(const std::string& body) { return DomainRegistration::parse(body); }

// Placeholders such as "{registrar}" stay in the returned text; a test that needs a real address
// there puts it in itself.
std::string fixture(const std::string& name) {
    return qgtest::readFile(std::string(QG_FIXTURES) + "/SiteInfo/" + name);
}

// Formatting in UTC keeps the expectations independent of the machine's time zone, and "none" lets
// an unset time be compared as text too.
std::string utc(const std::optional<Timestamp>& t) { return t ? Time::iso8601(*t, "UTC") : "none"; }

// A domain answer whose entities are given.
std::string withEntities(const std::string& entities, const std::string& more = "") {
    // The text in more follows the entities value directly, so it must bring its own leading
    // comma.
    return R"({"objectClassName": "domain", "entities": )" + entities + more + "}";
}

// Builds one entity with its vCard. roles is a JSON array, and properties goes in right after the
// version entry, so it has to be empty or begin with a comma. The closing text ends the property
// list, the vcardArray and the entity.
std::string card(const std::string& roles, const std::string& properties) {
    return R"({"roles": )" + roles + R"(, "vcardArray": ["vcard", [["version", {}, "text", "4.0"])" + properties +
           "]]}";
}

}  // namespace

TEST(DomainRegistrationTest, ReadsARegistryAnswer) {
    std::string answer = fixture("registry-domain.json");
    // "{registrar}" is 11 characters long. If the fixture lost the placeholder, find would return
    // npos and replace would throw.
    answer.replace(answer.find("{registrar}"), 11, "https://rdap.registrar.test");
    auto record = parsed(answer);
    EXPECT_EQ(record.domain, "shop-example.com");
    EXPECT_EQ(utc(record.registered), "2020-01-02T03:04:05Z");
    EXPECT_EQ(utc(record.expires), "2027-01-02T03:04:05Z");
    EXPECT_EQ(utc(record.lastChanged), "2024-06-30T10:00:00Z");
    EXPECT_EQ(record.registrar, "Example Registrar, Inc.");
    // Hiding the name does not hide the rest: the organization is unset and the holder marked
    // hidden, yet the country is kept.
    EXPECT_EQ(record.registrantOrganization, std::nullopt);
    EXPECT_TRUE(record.registrantHidden);
    EXPECT_EQ(record.registrantCountry, "CA");
    EXPECT_THAT(record.status, ElementsAre("client delete prohibited", "client transfer prohibited", "server hold"));
    EXPECT_EQ(record.registrarRecord, "https://rdap.registrar.test/domain/shop-example.com");

    // The class is required and must be text: an object with only a name is refused, and so is one
    // whose class is a number.
    for (std::string bad : {"", "[]", "not json", R"({"objectClassName": "entity"})", R"({"objectClassName": 1})",
                            R"({"ldhName": "a.test"})"}) {
        try {
            parsed(bad);
            ADD_FAILURE() << bad;
        } catch (const SiteInfoError& error) {
            EXPECT_EQ(error.kind(), SiteInfoError::Kind::invalidResponse) << bad;
        }
    }
    // The class is compared without regard to case, and with nothing else given the result equals
    // an empty record.
    EXPECT_EQ(parsed(R"({"objectClassName": "DOMAIN"})"), DomainRegistration{});
}

TEST(DomainRegistrationTest, EventsAreReadLeniently) {
    auto events = [](const std::string& list) {
        return parsed(R"({"objectClassName": "domain", "events": )" + list + "}");
    };
    // A date without a time is not accepted, so registration stays unset. For expiration, midnight
    // on 2031-01-01 at +01:00 is 23:00 UTC the day before; it replaces the 2030-01-01 entry, and
    // the broken 2032 entry does not replace it.
    auto record = events(R"([{"eventAction": "registration", "eventDate": "2020-01-02"},
        {"eventAction": "expiration", "eventDate": "2030-01-01T00:00:00Z"},
        {"eventAction": "expiration", "eventDate": "2031-01-01T00:00:00+01:00"},
        {"eventAction": "last changed"}, {"eventDate": "2020-01-01T00:00:00Z"},
        {"eventAction": "last changed", "eventDate": "2020-02-30T00:00:00Z"},
        {"eventAction": "expiration", "eventDate": "2032-02-30T00:00:00Z"}])");
    EXPECT_EQ(utc(record.registered), "none");
    // A day the month does not have is skipped, not rolled into the next month.
    EXPECT_EQ(utc(record.expires), "2030-12-31T23:00:00Z");
    // Neither entry is usable: one has no date, the other names a 30th of February.
    EXPECT_EQ(utc(record.lastChanged), "none");
    // One element that is no object spoils the whole list.
    EXPECT_EQ(utc(events(R"([{"eventAction": "registration", "eventDate": "2020-01-02T00:00:00Z"}, 5])").registered),
              "none");
}

// Entities nested `levels` deep, the innermost the registrar.
std::string nestedEntities(size_t levels) {
    std::string answer = R"({"objectClassName": "domain", "entities": )";
    // Both loops run levels - 1 times, so levels 3 gives two "technical" entities around the
    // registrar. The second loop closes exactly what the first one opened.
    for (size_t i = 1; i < levels; ++i) answer += R"([{"roles": ["technical"], "entities": )";
    answer += "[" + card(R"(["registrar"])", R"(, ["fn", {}, "text", "Deep [[[[ Registrar"])") + "]";
    for (size_t i = 1; i < levels; ++i) answer += "}]";
    return answer + "}";
}

TEST(DomainRegistrationTest, NestingIsBounded) {
    // Far deeper than any registry nests: refused before it is read, not a stack overflow.
    try {
        // Each wrapper adds an array and an object, so this nests about 500000 deep. The refusal
        // has to look like that of any other unusable body.
        parsed(nestedEntities(250000));
        ADD_FAILURE() << "read";
    } catch (const SiteInfoError& error) {
        EXPECT_EQ(error.kind(), SiteInfoError::Kind::invalidResponse);
    }
    // Well within the bound, brackets inside texts not counted.
    EXPECT_EQ(parsed(nestedEntities(40)).registrar, "Deep [[[[ Registrar");
}

TEST(DomainRegistrationTest, HolderRegistrarAndLinks) {
    struct Case {
        std::string name;
        std::string answer;
        // A redacted org is passed over and fn is tried next, with blanks trimmed: " Jane Doe "
        // gives "Jane Doe".
        std::optional<std::string> organization;
        // True when a registrant is present but leaves no usable name, or when the redaction list
        // names the registrant although no such entity is there. An answer with neither, such as
        // one with only a registrar, is not hidden.
        bool hidden;
        // The cc parameter is put in upper case, "de" to "DE". Without it the seventh part of the
        // address counts, unless that is redacted.
        std::optional<std::string> country;
        // The first entity with the role settles this, nested ones included and whatever the case
        // of the role, so "Second" is not taken after a nameless "REGISTRAR". In an org list the
        // leading empty text is skipped.
        std::optional<std::string> registrar;
    } cases[] = {
        {"redacted org, personal name",
         withEntities("[" +
                      card(R"(["registrant"])",
                           R"(, ["org", {}, "text", "REDACTED FOR PRIVACY"], ["fn", {}, "text", " Jane Doe "])") +
                      "]"),
         "Jane Doe", false, std::nullopt, std::nullopt},
        {"both redacted",
         withEntities(
             "[" +
             card(R"(["registrant"])",
                  R"(, ["org", {}, "text", "Data Protected"], ["fn", {}, "text", "Statutory Masking Enabled"])") +
             "]"),
         std::nullopt, true, std::nullopt, std::nullopt},
        {"registrant without vCard, redaction list not read",
         withEntities(R"([{"roles": ["registrant"]}])",
                      R"(, "redacted": [{"name": {"description": "Registrant Name"}}])"),
         std::nullopt, true, std::nullopt, std::nullopt},
        {"no registrant, redaction list",
         withEntities("[]", R"(, "redacted": [{"name": {"description": "Registrant Name"}}])"), std::nullopt, true,
         std::nullopt, std::nullopt},
        {"fn of blanks ends the search",
         withEntities(
             "[" + card(R"(["registrar"])", R"(, ["fn", {}, "text", "  "], ["fn", {}, "text", "Later Name"])") + "]"),
         std::nullopt, false, std::nullopt, std::nullopt},
        {"nested registrar, the first one counts even without a name",
         withEntities(R"([{"roles": ["technical"], "entities": [{"roles": ["REGISTRAR"]}]},)" +
                      card(R"(["registrar"])", R"(, ["fn", {}, "text", "Second"])") + "]"),
         std::nullopt, false, std::nullopt, std::nullopt},
        {"nested registrar with an org list",
         withEntities(R"([{"roles": ["reseller"], "entities": [)" +
                      card(R"(["registrar"])", R"(, ["org", {}, "text", ["", "Nested Registrar"]])") + "]}]"),
         std::nullopt, false, std::nullopt, "Nested Registrar"},
        {"country code from the parameters",
         withEntities(
             "[" + card(R"(["registrant"])", R"(, ["adr", {"cc": "de"}, "text", ["", "", "", "", "", "", ""]])") + "]"),
         std::nullopt, true, "DE", std::nullopt},
        {"country name from the address",
         withEntities(
             "[" +
             card(R"(["registrant"])",
                  R"(, ["org", {}, "text", "Shop"], ["adr", {}, "text", ["", "", "", "", "", "", "Germany"]])") +
             "]"),
         "Shop", false, "Germany", std::nullopt},
        {"redacted country",
         withEntities(
             "[" + card(R"(["registrant"])", R"(, ["adr", {}, "text", ["", "", "", "", "", "", "REDACTED"]])") + "]"),
         std::nullopt, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto record = parsed(c.answer);
        EXPECT_EQ(record.registrantOrganization, c.organization) << c.name;
        EXPECT_EQ(record.registrantHidden, c.hidden) << c.name;
        EXPECT_EQ(record.registrantCountry, c.country) << c.name;
        EXPECT_EQ(record.registrar, c.registrar) << c.name;
    }

    auto links = parsed(R"({"objectClassName": "domain", "links": [
        {"rel": "related", "type": "application/rdap+json", "href": "https://a.test/domain/x"},
        {"rel": "related", "type": "application/rdap+json", "href": "http://b.test/domain/x"},
        {"rel": "Related", "type": "application/rdap+json", "href": "https://c.test/domain/x"},
        {"rel": "related", "type": "text/html", "href": "https://d.test/domain/x"}]})");
    // The first link already fits, and none of the later ones takes its place.
    EXPECT_EQ(links.registrarRecord, "https://a.test/domain/x");
}

TEST(DomainRegistrationTest, MergingTakesOnlyWhatIsMissing) {
    auto own = parsed(fixture("registry-domain.json"));
    auto registrar = parsed(fixture("registrar-domain.json"));
    // Merging changes the record it is called on, so a copy is used and own stays as read for the
    // comparisons.
    auto merged = own;
    merged.merge(registrar);
    // The missing organization is filled in, which also ends the hidden state. The country was
    // already "CA", so the other record's "Germany" is not taken.
    EXPECT_EQ(merged.registrantOrganization, "Shop Example GmbH");
    EXPECT_FALSE(merged.registrantHidden);
    EXPECT_EQ(merged.registrantCountry, "CA");
    EXPECT_EQ(merged.registrar, own.registrar);
    EXPECT_EQ(merged.registered, own.registered);
    EXPECT_EQ(merged.lastChanged, own.lastChanged);
    EXPECT_EQ(merged.status, own.status);

    // An empty record has nothing to keep, so the registrar and country passed over above come
    // through here.
    DomainRegistration empty;
    empty.merge(registrar);
    EXPECT_EQ(empty.registrar, "Other Name");
    EXPECT_EQ(empty.registered, registrar.registered);
    EXPECT_EQ(empty.lastChanged, std::nullopt);
    EXPECT_EQ(empty.registrantCountry, "Germany");

    DomainRegistration hiddenElsewhere;
    // Being hidden carries over as well when neither side knows a name.
    hiddenElsewhere.registrantHidden = true;
    DomainRegistration plain;
    plain.merge(hiddenElsewhere);
    EXPECT_TRUE(plain.registrantHidden);
}
