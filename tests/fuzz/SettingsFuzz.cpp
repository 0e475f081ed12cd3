// The settings document, "settings.json": decoded as the settings file is loaded; a
// document that decodes is written back and reads again to the same settings.
#include "FuzzCheck.hpp"

#include "Settings/AppSettings.hpp"
#include "Support/DecodingError.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace qg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Timestamp now = *Time::parseISO8601("2026-03-29T01:30:00Z");  // a daylight-saving change
    static const Calendar calendar{"Europe/Berlin"};
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<AppSettings> settings;
    try {
        settings = AppSettings::decode(text, now, calendar);
    } catch (const DecodingError&) {
        return 0;
    }
    std::string written = settings->encoded();
    auto again = AppSettings::decode(written, now, calendar);
    QG_FUZZ_CHECK(again == *settings);
    QG_FUZZ_CHECK(again.encoded() == written);
    (void)settings->openOptions();
    return 0;
}
