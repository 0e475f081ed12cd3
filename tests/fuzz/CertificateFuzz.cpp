// A server's certificate (DER), as the certificate probe reads its leaf: what reads gives
// lines, and a certificate valid past now is never shown as expired, however far its end.
#include "FuzzCheck.hpp"

#include "SiteInfo/SiteInfoError.hpp"
#include "SiteInfo/SiteInfoText.hpp"
#include "SiteInfo/TLSProbe.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace qg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<CertificateReport> report;
    try {
        report = TLSProbe::describe(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const SiteInfoError&) {
        return 0;  // no OpenSSL to read it with
    }
    if (!report) return 0;
    QG_FUZZ_CHECK(!report->trusted && report->trustError && report->chainLength == 1);

    static const Timestamp now = *Time::parseISO8601("2026-12-14T12:00:00Z");
    const auto lines = SiteInfoText::certificate(*report, now, "en");
    QG_FUZZ_CHECK(!lines.empty() && lines.front().tone == SiteInfoLine::Tone::danger);
    const auto until = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.label == "Valid until"; });
    QG_FUZZ_CHECK((until != lines.end()) == report->validUntil.has_value());
    if (report->validUntil && *report->validUntil > std::chrono::ceil<std::chrono::seconds>(now))
        QG_FUZZ_CHECK(until->tone != SiteInfoLine::Tone::danger);
    return 0;
}
