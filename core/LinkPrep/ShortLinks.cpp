#include "LinkPrep/ShortLinks.hpp"

#include "Model/LinkText.hpp"
#include "Support/UnicodeText.hpp"

namespace qg::ShortLinks {

const std::set<std::string, std::less<>>& hosts() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const std::set<std::string, std::less<>>& table = *new const std::set<std::string, std::less<>>{
        // General-purpose shorteners.
        "bit.ly",
        "j.mp",
        "tinyurl.com",
        "is.gd",
        "v.gd",
        "t.ly",
        "cutt.ly",
        "rebrand.ly",
        "shorturl.at",
        "tiny.cc",
        "bl.ink",
        "rb.gy",
        "goo.gl",
        // Social networks.
        "t.co",
        "lnkd.in",
        "fb.me",
        "redd.it",
        "pin.it",
        // Social-media publishing and marketing tools.
        "buff.ly",
        "ow.ly",
        "dlvr.it",
        "trib.al",
        "hubs.ly",
        // Online stores.
        "amzn.to",
        "a.co",
        "amzn.eu",
        "etsy.me",
        // Music streaming.
        "spoti.fi",
        "spotify.link",
        // Software makers.
        "aka.ms",
        "apple.co",
        "msft.it",
        // Cloud storage.
        "db.tt",
        "1drv.ms",
        // Maps and forms.
        "maps.app.goo.gl",
        "forms.gle",
    };
    return table;
}

bool isShortener(const URL& url) {
    if (!LinkText::isWebScheme(url)) return false;
    auto host = url.host();
    if (!host) return false;
    std::string lower = UnicodeText::lowercased(*host);
    std::string_view name = lower;
    if (name.substr(0, 4) == "www.") name.remove_prefix(4);
    return hosts().count(name) > 0;
}

std::string shortText(const URL& url) {
    std::string text = url.host().value_or("");
    auto path = url.path();
    if (path != "/") text += path;
    auto scalars = UnicodeText::scalars(text);
    if (scalars.size() <= 40) return text;
    return UnicodeText::utf8(scalars.substr(0, 39)) + "\u2026";
}

}  // namespace qg::ShortLinks
