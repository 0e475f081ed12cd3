// Desktop-entry files: the entry read from the text, and the Exec line splitting.
#include "FuzzCheck.hpp"

#include "Catalog/DesktopEntry.hpp"
#include "Catalog/DesktopExec.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace qg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto entry = DesktopEntry::parse(text, "fuzz", "/fuzz.desktop")) {
        QG_FUZZ_CHECK(!entry->exec.empty());
        QG_FUZZ_CHECK(entry->id == "fuzz" && entry->path == "/fuzz.desktop");
        for (const auto& mime : entry->mimeTypes) QG_FUZZ_CHECK(!mime.empty() && mime.find(';') == std::string::npos);
    }

    // The Exec splitting on the whole text as one line.
    (void)DesktopExec::arguments(text);
    return 0;
}
