// URL text: parsing (strict and lenient), the parts read back, rebuilding from parts,
// query items and percent coding.
#include "FuzzCheck.hpp"

#include "Model/URL.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace qg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // Percent coding: decoding undoes encoding, whatever the bytes.
    QG_FUZZ_CHECK(Percent::decode(Percent::encode(text)) == text);
    QG_FUZZ_CHECK(Percent::decode(Percent::encode(text, Percent::pathKeep)) == text);
    if (auto strict = Percent::decodeStrict(text)) QG_FUZZ_CHECK(*strict == Percent::decode(text));

    // The lenient read takes what parses as it is, and otherwise changes nothing a
    // reader decodes but the white space at the ends and the tabs and line ends inside.
    if (auto lenient = URL::parseLenient(text)) {
        QG_FUZZ_CHECK(URL::parse(lenient->absoluteString()));
        if (auto strict = URL::parse(text)) QG_FUZZ_CHECK(*strict == *lenient);
        std::string_view trimmed = text;
        while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 0x20) trimmed.remove_prefix(1);
        while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 0x20) trimmed.remove_suffix(1);
        std::string written;
        for (char c : trimmed)
            if (c != '\t' && c != '\n' && c != '\r') written += c;
        QG_FUZZ_CHECK(Percent::decode(lenient->absoluteString()) == Percent::decode(written));
    }

    auto url = URL::parse(text);
    if (!url) return 0;
    QG_FUZZ_CHECK(url->absoluteString() == text);

    // A host holds no colon unless it is a bracketed IPv6 literal; a port is in range.
    if (auto raw = url->rawHost(); raw && raw->find(':') != std::string::npos)
        QG_FUZZ_CHECK(raw->front() == '[' && raw->back() == ']');
    if (auto port = url->port()) QG_FUZZ_CHECK(*port >= 0 && *port <= 65535);

    // The parts make a text that parses to the same parts.
    auto rebuilt = URL::fromParts(url->parts());
    QG_FUZZ_CHECK(rebuilt);
    QG_FUZZ_CHECK(rebuilt->parts() == url->parts());

    (void)url->host();
    (void)url->user();
    (void)url->password();
    (void)url->path();
    (void)url->fragment();

    // Query items written back and read again are the same items.
    if (auto items = url->queryItems()) {
        auto again = url->withQueryItems(items).queryItems();
        QG_FUZZ_CHECK(again == items);
    }
    // Changed copies are URLs that parse as they are.
    for (const URL& changed : {url->withScheme("https"), url->withPort(443), url->withPort(std::nullopt),
                               url->withQuery(std::nullopt), url->withFragment(std::nullopt)})
        QG_FUZZ_CHECK(URL::parse(changed.absoluteString()));
    return 0;
}
