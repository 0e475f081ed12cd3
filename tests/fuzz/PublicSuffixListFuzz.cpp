// The public suffix list: a list made from the input's text up to its first NUL byte,
// then lookups of the lines after it. Every answer is compared with a plain reading of
// the list's algorithm over the parsed rule sets.
#include "FuzzCheck.hpp"

#include "Domain/PublicSuffixList.hpp"
#include "Support/UnicodeText.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace qg;

namespace {

// The registrable domain by the list's algorithm, read plainly: candidates from the
// longest to the shortest, the first match wins; at one length an exception beats a
// rule, which beats the wildcard over the rest.
std::optional<std::string> reference(const PublicSuffixList& list, std::string_view hostText) {
    std::string host = UnicodeText::lowercased(hostText);
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return std::nullopt;
    if (PublicSuffixList::isIPAddress(host)) return host;
    std::vector<std::string> labels;
    for (size_t start = 0;;) {
        size_t dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    for (const auto& label : labels)
        if (label.empty()) return std::nullopt;
    const size_t n = labels.size();
    auto candidate = [&](size_t i) {  // labels i … n-1
        std::string s = labels[i];
        for (size_t j = i + 1; j < n; ++j) s += "." + labels[j];
        return s;
    };
    const auto rules = list.rules(), wildcards = list.wildcards(), exceptions = list.exceptions();
    for (size_t i = 0; i < n; ++i) {
        if (exceptions.contains(candidate(i))) return candidate(i);
        if (rules.contains(candidate(i)) || (i + 1 < n && wildcards.contains(candidate(i + 1)))) {
            if (i == 0) return std::nullopt;
            return candidate(i - 1);
        }
    }
    if (n == 1) return std::nullopt;
    return candidate(n - 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t nul = input.find('\0');
    PublicSuffixList list(input.substr(0, nul));
    if (nul == std::string_view::npos) return 0;
    std::string_view hosts = input.substr(nul + 1);
    for (size_t start = 0; start <= hosts.size();) {
        size_t end = hosts.find('\n', start);
        auto host = hosts.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto answer = list.registrableDomain(host);
        QG_FUZZ_CHECK(answer == reference(list, host));
        // A registrable domain is its own (an address keeps a second final dot, so not those).
        if (answer && !PublicSuffixList::isIPAddress(*answer)) QG_FUZZ_CHECK(list.registrableDomain(*answer) == answer);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return 0;
}
