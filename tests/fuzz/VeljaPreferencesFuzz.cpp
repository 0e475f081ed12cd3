// Another program's preferences file, read for import: any bytes either read or fail
// with the invalid-file error, and what reads can be planned against an empty setup.
#include "FuzzCheck.hpp"

#include "Import/VeljaImport.hpp"
#include "Import/VeljaPreferences.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace qg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        auto prefs = VeljaPreferences::parse(bytes);
        QG_FUZZ_CHECK(prefs.unreadableRules >= 0);
        auto plan = VeljaImport::plan(prefs, AppSettings(), RuleSet(), BrowserCatalog(),
                                      [](const std::string&) { return true; });
        QG_FUZZ_CHECK(!plan.items.empty());
    } catch (const VeljaImportError& error) {
        QG_FUZZ_CHECK(error.kind() == VeljaImportError::Kind::invalid);
    }
    return 0;
}
