#include "LinkPrep/TrackingParameters.hpp"

#include "Support/UnicodeText.hpp"

namespace qg::TrackingParameters {

namespace {

bool isDomainOrSubdomain(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// The site-specific names of a host, as views into static storage.
struct SiteNames {
    bool video = false, musicPlayer = false, shortMessages = false;
    bool contains(std::string_view name) const {
        if (video && (name == "si" || name == "feature" || name == "pp")) return true;
        if (musicPlayer && name == "si") return true;
        if (shortMessages && name == "ref_src") return true;
        return false;
    }
};

SiteNames siteNames(std::string_view host) {
    SiteNames s;
    s.video = isDomainOrSubdomain(host, "youtube.com") || isDomainOrSubdomain(host, "youtu.be");
    s.musicPlayer = host == "open.spotify.com";
    s.shortMessages = isDomainOrSubdomain(host, "twitter.com") || isDomainOrSubdomain(host, "x.com");
    return s;
}

bool isTrackingName(const std::string& lowerName, const SiteNames& site) {
    if (names().contains(lowerName)) return true;
    for (auto prefix : prefixes())
        if (std::string_view(lowerName).starts_with(prefix)) return true;
    return site.contains(lowerName);
}

}  // namespace

const std::unordered_set<std::string>& names() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const std::unordered_set<std::string>& set = *new const std::unordered_set<std::string>{
        "fbclid",
        "gclid",
        "gclsrc",
        "dclid",
        "gbraid",
        "wbraid",
        "msclkid",
        "mc_cid",
        "mc_eid",
        "_hsenc",
        "_hsmi",
        "hsctatracking",
        "igshid",
        "igsh",
        "yclid",
        "ysclid",
        "ttclid",
        "twclid",
        "li_fat_id",
        "epik",
        "rb_clickid",
        "s_cid",
        "mkt_tok",
        "wickedid",
        "_ga",
        "_gl",
        "_kx",
        "irclickid",
        "sc_cid",
        "ml_subscriber",
        "ml_subscriber_hash",
        "trk",
    };
    return set;
}

const std::array<std::string_view, 8>& prefixes() {
    static constexpr std::array<std::string_view, 8> list{"utm_", "pk_",  "mtm_",  "hsa_",
                                                          "__hs", "oly_", "vero_", "_bta_"};
    return list;
}

std::unordered_set<std::string> siteSpecific(std::string_view host) {
    auto site = siteNames(host);
    std::unordered_set<std::string> out;
    if (site.video) out.insert({"si", "feature", "pp"});
    if (site.musicPlayer) out.insert("si");
    if (site.shortMessages) out.insert("ref_src");
    return out;
}

bool isTracking(std::string_view name, std::string_view host) {
    return isTrackingName(UnicodeText::lowercased(name), siteNames(host));
}

Cleaned clean(const URL& url) {
    const std::string& text = url.absoluteString();
    size_t question = text.find('?');
    if (question == std::string::npos) return {url, {}};
    size_t hash = text.find('#', question + 1);
    std::string_view query = std::string_view(text).substr(
        question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
    std::string_view fragment = hash == std::string::npos ? std::string_view() : std::string_view(text).substr(hash);

    const auto site = siteNames(UnicodeText::lowercased(url.host().value_or("")));
    std::vector<std::string> removed;
    std::vector<std::string_view> kept;
    size_t start = 0;
    while (true) {
        size_t amp = query.find('&', start);
        auto item = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        auto name = item.substr(0, item.find('='));
        std::string spaced(name);
        for (char& c : spaced)
            if (c == '+') c = ' ';
        auto decoded = Percent::decodeStrict(spaced);
        std::string tested = decoded ? std::move(*decoded) : std::string(name);
        if (!tested.empty() && isTrackingName(UnicodeText::lowercased(tested), site))
            removed.push_back(std::move(tested));
        else
            kept.push_back(item);
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    if (removed.empty()) return {url, {}};

    std::string rebuilt = text.substr(0, question);
    bool first = true;
    for (auto item : kept) {
        if (item.empty()) continue;
        rebuilt += first ? '?' : '&';
        rebuilt += item;
        first = false;
    }
    rebuilt += fragment;
    auto cleaned = URL::parse(rebuilt);
    return {cleaned ? *cleaned : url, std::move(removed)};
}

}  // namespace qg::TrackingParameters
