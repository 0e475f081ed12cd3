// Punycode: decoding any text, encoding any scalars, and the round trips between them
// and between a host's Unicode and ASCII-compatible forms.
#include "FuzzCheck.hpp"

#include "Domain/Punycode.hpp"
#include "Support/UnicodeText.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace qg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // Whatever decodes is valid UTF-8 and encodes back to text that decodes to it again.
    if (auto decoded = Punycode::decode(text)) {
        QG_FUZZ_CHECK(UnicodeText::isValidUTF8(*decoded));
        auto encoded = Punycode::encode(std::string_view(*decoded));
        QG_FUZZ_CHECK(encoded);
        QG_FUZZ_CHECK(Punycode::decode(*encoded) == decoded);
    }

    // Any scalars (the input read as UTF-8) encode to ASCII and decode back unchanged,
    // unless the encoding overflows.
    std::string scalars = UnicodeText::utf8(UnicodeText::scalars(text));
    if (auto encoded = Punycode::encode(std::string_view(scalars))) {
        QG_FUZZ_CHECK(UnicodeText::isASCII(*encoded));
        QG_FUZZ_CHECK(Punycode::decode(*encoded) == scalars);
    }

    // A host's ASCII form has only ASCII and converts back to the lowercased host (when
    // the host is UTF-8 and holds no ASCII-compatible label already).
    auto ascii = Punycode::hostToASCII(text);
    if (ascii) QG_FUZZ_CHECK(UnicodeText::isASCII(*ascii));
    std::string lower = UnicodeText::lowercased(text);
    if (ascii && UnicodeText::isValidUTF8(text) && lower.find("xn--") == std::string::npos) {
        auto unicode = Punycode::hostToUnicode(*ascii);
        QG_FUZZ_CHECK(unicode);
        QG_FUZZ_CHECK(*unicode == lower);
    }
    (void)Punycode::hostToUnicode(text);
    return 0;
}
