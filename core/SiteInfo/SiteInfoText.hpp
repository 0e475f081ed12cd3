#pragma once

#include "Popularity/PopularityTier.hpp"
#include "SiteInfo/CertificateReport.hpp"
#include "SiteInfo/DomainRegistration.hpp"
#include "Support/EnumText.hpp"
#include "Support/Time.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qg {

// One line of the picker's site information: a label (empty for a note that belongs
// to the line above), a value and the tone that colours it.
struct SiteInfoLine {
    enum class Tone { normal, good, warning, danger };

    std::string label;
    std::string value;
    Tone tone = Tone::normal;

    bool operator==(const SiteInfoLine&) const = default;
    // The label, U+001F and the value.
    std::string id() const { return label + '\x1f' + value; }
};

namespace SiteInfoTones {
inline constexpr auto names = enumText<SiteInfoLine::Tone>({{SiteInfoLine::Tone::normal, "normal"},
                                                            {SiteInfoLine::Tone::good, "good"},
                                                            {SiteInfoLine::Tone::warning, "warning"},
                                                            {SiteInfoLine::Tone::danger, "danger"}});
inline std::string_view text(SiteInfoLine::Tone tone) { return names.text(tone); }
inline std::optional<SiteInfoLine::Tone> fromText(std::string_view text) { return names.fromText(text); }
}  // namespace SiteInfoTones

// The lines shown for a registration, a certificate and a site's popularity, with
// the program's judgement of them: brand-new and young domains, new and expiring
// certificates, registry status flags that mean trouble. Texts are translated; dates
// are written in the given locale (an ICU locale id such as "en" or "de_DE").
namespace SiteInfoText {

inline constexpr std::chrono::seconds newDomain{2592000};      // 30 days
inline constexpr std::chrono::seconds youngDomain{15724800};   // 182 days
inline constexpr std::chrono::seconds newCertificate{604800};  // 7 days

// The language the program's texts are shown in (from LANGUAGE, LC_ALL, LC_MESSAGES
// or LANG), as an ICU locale id; "en" when none is set.
std::string appLocale();

std::vector<SiteInfoLine> registration(const DomainRegistration& record, Timestamp now, const std::string& locale);
std::vector<SiteInfoLine> certificate(const CertificateReport& report, Timestamp now, const std::string& locale);
SiteInfoLine popularity(std::optional<PopularityTier> tier, bool listAvailable);
std::vector<std::pair<std::string, SiteInfoLine::Tone>> statusNotes(const std::vector<std::string>& status);

// The medium date and, in parentheses, how far it lies from now ("in 12 days",
// "3 years ago"); `inDays` counts in days within a year.
std::string dated(Timestamp date, Timestamp now, const std::string& locale, bool inDays);
std::string dated(FarTimestamp date, Timestamp now, const std::string& locale, bool inDays);

// The text shown for a failed lookup: a SiteInfoError's message, else the failure's own text.
std::string message(const std::exception& failure);
std::string message(const std::exception_ptr& failure);

// The note under the site information: where the facts came from and why they were asked.
std::string footer(bool automatic);

}  // namespace SiteInfoText
}  // namespace qg
