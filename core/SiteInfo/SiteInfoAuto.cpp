/*
 * Decides from a link's scheme and host alone whether it qualifies for an automatic lookup. The
 * cheap tests run first; the host is then decoded and lowercased once, and the tests after that
 * all read this one form.
 */
#include "SiteInfo/SiteInfoAuto.hpp"

#include "Model/LinkText.hpp"
#include "Support/Unicode.hpp"
#include "Support/UnicodeText.hpp"

#include <algorithm>
#include <vector>

namespace qg::SiteInfoAuto {

bool shouldLookUp(const URL& url, bool enabled) {
    if (!enabled) return false;
    auto scheme = LinkText::asciiLowercased(url.scheme().value_or(""));
    if (scheme != "http" && scheme != "https") return false;
    auto raw = url.host();
    if (!raw) return false;
    std::string host = UnicodeText::lowercased(LinkText::percentDecoded(*raw).value_or(*raw));
    if (host.empty()) return false;
    // One trailing dot is dropped so that "nas.local." still ends in ".local" below.
    if (host.back() == '.') host.pop_back();
    if (host.find(':') != std::string::npos) return false;
    std::vector<std::string> labels;
    for (size_t start = 0; start <= host.size();) {
        size_t end = std::min(host.find('.', start), host.size());
        // Empty labels do not count: "intranet.." leaves one label and fails the minimum of two.
        if (end > start) labels.push_back(host.substr(start, end - start));
        start = end + 1;
    }
    if (labels.size() < 2) return false;
    auto numeric = [](const std::string& label) {
        auto scalars = UnicodeText::scalars(label);
        return std::all_of(scalars.begin(), scalars.end(), [](char32_t c) { return Unicode::isNumber(c); });
    };
    if (std::all_of(labels.begin(), labels.end(), numeric)) return false;
    for (auto suffix : localSuffixes)
        if (host.size() >= suffix.size() && std::string_view(host).substr(host.size() - suffix.size()) == suffix)
            return false;
    return true;
}

}  // namespace qg::SiteInfoAuto
