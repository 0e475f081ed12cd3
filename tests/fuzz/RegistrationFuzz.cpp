// A registry's RDAP answer, as the registration lookup reads it (a registrar's record is
// read the same way): an answer that reads gives the same record again, merging it into
// itself changes nothing, and its lines are written. The same bytes are read as the
// bootstrap file of the registries.
#include "FuzzCheck.hpp"

#include "SiteInfo/DomainRegistration.hpp"
#include "SiteInfo/RDAPClient.hpp"
#include "SiteInfo/SiteInfoError.hpp"
#include "SiteInfo/SiteInfoText.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace qg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)RDAPBootstrap::read(text);
    } catch (const SiteInfoError&) {
    } catch (const nlohmann::json::exception&) {}

    std::optional<DomainRegistration> record;
    try {
        record = DomainRegistration::parse(text);
    } catch (const SiteInfoError& error) {
        QG_FUZZ_CHECK(error.kind() == SiteInfoError::Kind::invalidResponse);
        return 0;
    }
    QG_FUZZ_CHECK(DomainRegistration::parse(text) == *record);
    DomainRegistration merged = *record;
    merged.merge(*record);
    QG_FUZZ_CHECK(merged == *record);

    static const Timestamp now = *Time::parseISO8601("2026-12-14T12:00:00Z");
    const auto lines = SiteInfoText::registration(*record, now, "en");
    QG_FUZZ_CHECK(!lines.empty() && lines.front().label == "Domain");
    return 0;
}
