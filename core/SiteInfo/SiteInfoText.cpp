/*
 * Turns lookup results into the labelled lines the picker shows, each with a tone that says how
 * alarming it is. The callers pass in the current time, so tones and relative phrases within one
 * block are measured from the same moment. Dates of either time type go through `unixSeconds` to
 * `datedAt`, which joins a calendar date with a phrase from `relative`. The locale argument
 * governs dates and country names, while the fixed texts come from `L10n`, which is not given it.
 */
#include "SiteInfo/SiteInfoText.hpp"

#include "Safety/DomainSafety.hpp"
#include "SiteInfo/SiteInfoError.hpp"
#include "Support/L10n.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

namespace qg::SiteInfoText {

namespace {

using Tone = SiteInfoLine::Tone;
using std::chrono::duration_cast;
using std::chrono::seconds;

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// A name that `DomainSafety::forms` cannot take is shown as it came, so a line never loses its
// name.
std::string unicodeForm(const std::string& name) {
    auto forms = DomainSafety::forms(name);
    return forms ? forms->unicode : name;
}

// A number of `unit`s as a phrase ("in 3 days", "2 weeks ago"); negative is past.
std::string relative(double amount, URelativeDateTimeUnit unit, const icu::Locale& locale) {
    // ICU reports errors through this variable and does nothing when it already holds a failure,
    // so it must start as `U_ZERO_ERROR`. Any failure here gives an empty phrase.
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    // The numeric form keeps the count: -1 day reads "1 day ago", where ICU's other form may say
    // "yesterday".
    formatter.formatNumeric(amount, unit, text, status);
    return U_FAILURE(status) ? std::string() : utf8(text);
}

// The largest whole unit between the two times, as a relative phrase.
std::string relativeToNow(double secondsAhead, const icu::Locale& locale) {
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Must stay sorted from largest to smallest, as the first unit with a whole count wins. A year
    // counts as 365 days and a month as 30: 100 days ago is -8640000 s, which is no whole year but
    // -3.33 months, so the phrase is "3 months ago".
    static constexpr Unit units[] = {{31536000, UDAT_REL_UNIT_YEAR}, {2592000, UDAT_REL_UNIT_MONTH},
                                     {604800, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
                                     {3600, UDAT_REL_UNIT_HOUR},     {60, UDAT_REL_UNIT_MINUTE}};
    for (const auto& unit : units) {
        // Truncation rounds towards zero on both sides of now: 1.9 days ago counts as 1 day, where
        // rounding down would make it 2.
        double count = std::trunc(secondsAhead / unit.seconds);
        if (count != 0) return relative(count, unit.unit, locale);
    }
    // Reached when the two times are less than a minute apart, equal times included.
    return relative(std::trunc(secondsAhead), UDAT_REL_UNIT_SECOND, locale);
}

std::string countryName(const std::string& country, const std::string& locale) {
    // Two uppercase letters are taken for a country code; other text, such as a name written out,
    // is returned unchanged. The casts are needed because `isupper` is undefined for negative
    // `char` values.
    bool code = country.size() == 2 && std::isupper(static_cast<unsigned char>(country[0])) &&
                std::isupper(static_cast<unsigned char>(country[1]));
    if (!code) return country;
    icu::UnicodeString name;
    // A locale made of a country alone serves to ask ICU for that country's name in the reader's
    // language: "DE" read in "en" becomes "Germany".
    icu::Locale("", country.c_str()).getDisplayCountry(icu::Locale(locale.c_str()), name);
    std::string text = utf8(name);
    return text.empty() ? country : text;
}

// Seconds since 1970 as a number: no conversion between the two kinds of time point
// can overflow then.
template <class Duration>
double unixSeconds(std::chrono::time_point<std::chrono::system_clock, Duration> t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The medium date of the time (seconds since 1970) and how far it lies from now.
std::string datedAt(double date, double now, const std::string& locale, bool inDays) {
    icu::Locale where(locale.c_str());
    std::string day;
    // The caller owns the format ICU returns, and it may be null; the date part then stays empty
    // and only the relative phrase is filled in.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, where));
    if (format) {
        icu::UnicodeString text;
        // ICU counts dates in milliseconds since 1970, hence the factor.
        format->format(date * 1000, text);
        day = utf8(text);
    }
    const double ahead = date - now;
    std::string phrase;
    double days = std::trunc(ahead / 86400);
    // With `inDays`, a distance under 365 days is told in days: 45 days ahead reads "in 45 days"
    // instead of "in 1 month". Less than one whole day gives a count of 0 and falls through to
    // hours, minutes or seconds.
    if (inDays && std::fabs(ahead) < 31536000 && days != 0)
        phrase = relative(days, UDAT_REL_UNIT_DAY, where);
    else
        phrase = relativeToNow(ahead, where);
    return day + " (" + phrase + ")";
}

}  // namespace

std::string appLocale() {
    // The first variable that is set and not empty decides; later ones are not read, even when it
    // names no language.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string name(value);
        // `LANGUAGE` may hold a list, of which the first entry counts: "de:fr" becomes "de". The
        // next two cuts drop the encoding and the modifier, so "de_DE.UTF-8" becomes "de_DE".
        // Where a mark is missing, `find` gives `npos` and the whole name stays.
        name = name.substr(0, name.find(':'));
        name = name.substr(0, name.find('.'));
        name = name.substr(0, name.find('@'));
        if (name.empty() || name == "C" || name == "POSIX") return "en";
        return name;
    }
    return "en";
}

std::string dated(Timestamp date, Timestamp now, const std::string& locale, bool inDays) {
    return datedAt(unixSeconds(date), unixSeconds(now), locale, inDays);
}

std::string dated(FarTimestamp date, Timestamp now, const std::string& locale, bool inDays) {
    return datedAt(unixSeconds(date), unixSeconds(now), locale, inDays);
}

std::vector<std::pair<std::string, Tone>> statusNotes(const std::vector<std::string>& status) {
    std::set<std::string> flags;
    // Lowercasing and dropping spaces makes the spellings of a status equal: "client hold" and
    // "clientHold" both become "clienthold". The names asked for below must be written in that
    // form. The set also folds repeated values.
    for (const auto& value : status) {
        std::string flag;
        for (char c : value)
            if (c != ' ') flag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        flags.insert(flag);
    }
    auto has = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (flags.count(name)) return true;
        return false;
    };
    std::vector<std::pair<std::string, Tone>> notes;
    // The order of these tests fixes the order of the notes, whatever the order in the record.
    // Flags with the same meaning share one test, so a domain held by both registry and registrar
    // gets one note. Flags not named here add nothing.
    if (has({"serverhold", "clienthold"}))
        notes.emplace_back(L10n::tr("on hold (switched off by the registry or registrar)"), Tone::danger);
    if (has({"redemptionperiod", "pendingrestore"}))
        notes.emplace_back(L10n::tr("expired, in redemption period"), Tone::danger);
    if (has({"pendingdelete"})) notes.emplace_back(L10n::tr("about to be deleted"), Tone::danger);
    if (has({"inactive"})) notes.emplace_back(L10n::tr("inactive (no name servers)"), Tone::danger);
    if (has({"pendingtransfer"})) notes.emplace_back(L10n::tr("being transferred"), Tone::normal);
    if (has({"clienttransferprohibited", "servertransferprohibited"}))
        notes.emplace_back(L10n::tr("locked against transfer"), Tone::normal);
    return notes;
}

// Domain, Registered, Registrar and Owner always get a line, with a substitute text where the
// value is missing; Expires, Last changed and Status appear only when there is something to show.
std::vector<SiteInfoLine> registration(const DomainRegistration& record, Timestamp now, const std::string& locale) {
    std::vector<SiteInfoLine> lines;
    lines.push_back({L10n::tr("Domain"), unicodeForm(record.domain), Tone::normal});
    if (!record.registered) {
        lines.push_back({L10n::tr("Registered"), L10n::tr("date not published"), Tone::normal});
    } else {
        // In seconds as a number: a date held to the first instant the clock has would
        // overflow a difference of clock ticks.
        const auto age = std::chrono::duration<double>(now.time_since_epoch()) -
                         std::chrono::duration<double>(record.registered->time_since_epoch());
        // The narrower limit is tested first, since a brand-new domain is under the wider one too.
        // The tests below use the same limits in the same order, so the explaining line matches
        // this tone.
        Tone tone = age < newDomain ? Tone::danger : age < youngDomain ? Tone::warning : Tone::normal;
        lines.push_back({L10n::tr("Registered"), dated(*record.registered, now, locale, false), tone});
        if (age < newDomain)
            lines.push_back({"", L10n::tr("Brand-new domain: phishing sites are often only days old."), Tone::danger});
        else if (age < youngDomain)
            lines.push_back({"", L10n::tr("Young domain: registered less than six months ago."), Tone::warning});
    }
    // The tone turns to danger only once the expiry lies strictly before now; a domain about to
    // expire stays normal.
    if (record.expires)
        lines.push_back({L10n::tr("Expires"), dated(*record.expires, now, locale, false),
                         *record.expires < now ? Tone::danger : Tone::normal});
    if (record.lastChanged)
        lines.push_back({L10n::tr("Last changed"), dated(*record.lastChanged, now, locale, false), Tone::normal});
    lines.push_back({L10n::tr("Registrar"), record.registrar.value_or(L10n::tr("not published")), Tone::normal});
    // A published organization wins even when the record is marked as hidden; the mark only
    // chooses between the two substitute texts.
    std::string owner = record.registrantOrganization
                            ? *record.registrantOrganization
                            : L10n::tr(record.registrantHidden ? "hidden (privacy)" : "not published");
    // The country is added to substitute texts too, so a hidden owner with country "DE" reads
    // "hidden (privacy) · Germany" in English.
    if (record.registrantCountry) owner += " \u00b7 " + countryName(*record.registrantCountry, locale);
    lines.push_back({L10n::tr("Owner"), owner, Tone::normal});
    auto notes = statusNotes(record.status);
    if (!notes.empty()) {
        std::string value;
        bool danger = false;
        for (const auto& [text, tone] : notes) {
            value += (value.empty() ? "" : ", ") + text;
            // One dangerous note colours the whole line, as the notes share a single tone.
            danger = danger || tone == Tone::danger;
        }
        lines.push_back({L10n::tr("Status"), value, danger ? Tone::danger : Tone::normal});
    }
    return lines;
}

std::vector<SiteInfoLine> certificate(const CertificateReport& report, Timestamp now, const std::string& locale) {
    std::vector<SiteInfoLine> lines;
    if (report.trusted) {
        lines.push_back({L10n::tr("Certificate"), L10n::tr("valid and trusted by this system"), Tone::good});
    } else {
        std::string value = L10n::tr("NOT trusted");
        if (report.trustError) value += ": " + *report.trustError;
        lines.push_back({L10n::tr("Certificate"), value, Tone::danger});
    }
    std::optional<std::string> main = report.commonName;
    // The common name comes first and the first alternative name stands in for it; with neither
    // there is no "Issued to" line.
    if (!main && !report.subjectAltNames.empty()) main = report.subjectAltNames.front();
    if (main) {
        // Counts the alternative names that differ from the main one, compared before conversion
        // to the Unicode form. With main "a.example" and alternatives "a.example", "b.example" and
        // "c.example" the count is 2. It is a `long long` to fit the `%lld` in the text.
        long long others = 0;
        for (const auto& name : report.subjectAltNames)
            if (name != *main) ++others;
        std::string shown = unicodeForm(*main);
        std::string value = others == 1  ? L10n::tr("%@ (and 1 other name)", {shown})
                            : others > 1 ? L10n::tr("%@ (and %lld other names)", {shown, others})
                                         : shown;
        lines.push_back({L10n::tr("Issued to"), value, Tone::normal});
    }
    if (report.organization) lines.push_back({L10n::tr("Verified organization"), *report.organization, Tone::good});
    if (report.issuerOrganization || report.issuerCommonName) {
        // Both issuer names are shown only when they differ, as "Organization (Common name)";
        // equal names appear once, and a single one stands alone.
        std::string value = report.issuerOrganization && report.issuerCommonName &&
                                    *report.issuerOrganization != *report.issuerCommonName
                                ? *report.issuerOrganization + " (" + *report.issuerCommonName + ")"
                                : report.issuerOrganization.value_or(report.issuerCommonName.value_or(""));
        lines.push_back({L10n::tr("Issued by"), value, Tone::normal});
    }
    // Compared in whole seconds, the range of the certificate's dates: now rounded down
    // for its start, up for its end, tells exactly as the unrounded time would.
    if (report.validFrom) {
        // For a start at 100 s and now at 99.6 s, now becomes 99 and the age -1: the certificate
        // has not begun, so it is not marked as recent.
        auto age = std::chrono::floor<seconds>(now) - *report.validFrom;
        bool recent = age >= seconds::zero() && age < newCertificate;
        lines.push_back({L10n::tr("Issued on"), dated(*report.validFrom, now, locale, true),
                         recent ? Tone::warning : Tone::normal});
    }
    if (report.validUntil) {
        // For an end at 100 s and now at 100.4 s, now becomes 101 and -1 is left, which counts as
        // expired. With exactly 0 left the certificate still gets the warning tone.
        auto left = *report.validUntil - std::chrono::ceil<seconds>(now);
        Tone tone = left < seconds::zero() ? Tone::danger : left < newCertificate ? Tone::warning : Tone::normal;
        lines.push_back({L10n::tr("Valid until"), dated(*report.validUntil, now, locale, true), tone});
    }
    return lines;
}

// Whether the list is there must be asked first: without it a missing tier says nothing about the
// site, and the "not in the 1 million" text would be unfounded.
SiteInfoLine popularity(std::optional<PopularityTier> tier, bool listAvailable) {
    const std::string label = L10n::tr("Popularity");
    if (!listAvailable) return {label, L10n::tr("list of most visited sites not downloaded yet"), Tone::normal};
    if (!tier) return {label, L10n::tr("not in the 1 million most visited sites"), Tone::normal};
    bool top = *tier == PopularityTier::top1k || *tier == PopularityTier::top10k;
    return {label, PopularityTiers::label(*tier), top ? Tone::good : Tone::normal};
}

std::string message(const std::exception& failure) {
    // `message()` translates anew, while `what()` would keep the language of the moment the error
    // was made. Other exceptions have only their own `what()` text.
    if (const auto* error = dynamic_cast<const SiteInfoError*>(&failure)) return error->message();
    return failure.what();
}

// An exception pointer can only be inspected by throwing it again. A null pointer must not be
// rethrown; it skips to the general text, as does a thrown object that is not a `std::exception`.
std::string message(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return message(error);
    } catch (...) {}  // no text to show: the general one below
    return L10n::tr("Unexpected answer from the server.");
}

// Both texts name the same two sources and differ only in when the lookup was made.
std::string footer(bool automatic) {
    return automatic ? L10n::tr(
                           "Looked up as the picker opened (Settings › General), from this computer: the domain "
                           "registry (RDAP) and the site itself.")
                     : L10n::tr("Asked only now, from this computer: the domain registry (RDAP) and the site itself.");
}

}  // namespace qg::SiteInfoText
