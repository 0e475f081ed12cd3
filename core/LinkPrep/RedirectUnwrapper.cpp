#include "LinkPrep/RedirectUnwrapper.hpp"

#include "Model/LinkText.hpp"
#include "Support/UnicodeText.hpp"

#include <algorithm>
#include <iterator>

namespace qg::RedirectUnwrapper {

namespace {

// The endings of the search engine's own domains ("google." + ending), from its
// list of supported domains. Only these make "google.<ending>" its redirector, so
// a look-alike such as "google.evil.example" is never unwrapped.
constexpr std::string_view googleEndings[] = {
    "com",    "ad",     "ae",     "com.af", "com.ag", "al",     "am",     "co.ao",  "com.ar", "as",     "at",
    "com.au", "az",     "ba",     "com.bd", "be",     "bf",     "bg",     "com.bh", "bi",     "bj",     "com.bn",
    "com.bo", "com.br", "bs",     "bt",     "co.bw",  "by",     "com.bz", "ca",     "cd",     "cf",     "cg",
    "ch",     "ci",     "co.ck",  "cl",     "cm",     "cn",     "com.co", "co.cr",  "com.cu", "cv",     "com.cy",
    "cz",     "de",     "dj",     "dk",     "dm",     "com.do", "dz",     "com.ec", "ee",     "com.eg", "es",
    "com.et", "fi",     "com.fj", "fm",     "fr",     "ga",     "ge",     "gg",     "com.gh", "com.gi", "gl",
    "gm",     "gr",     "com.gt", "gy",     "com.hk", "hn",     "hr",     "ht",     "hu",     "co.id",  "ie",
    "co.il",  "im",     "co.in",  "iq",     "is",     "it",     "je",     "com.jm", "jo",     "co.jp",  "co.ke",
    "com.kh", "ki",     "kg",     "co.kr",  "com.kw", "kz",     "la",     "com.lb", "li",     "lk",     "co.ls",
    "lt",     "lu",     "lv",     "com.ly", "co.ma",  "md",     "me",     "mg",     "mk",     "ml",     "com.mm",
    "mn",     "com.mt", "mu",     "mv",     "mw",     "com.mx", "com.my", "co.mz",  "com.na", "com.ng", "com.ni",
    "ne",     "nl",     "no",     "com.np", "nr",     "nu",     "co.nz",  "com.om", "com.pa", "com.pe", "com.pg",
    "com.ph", "com.pk", "pl",     "pn",     "com.pr", "ps",     "pt",     "com.py", "com.qa", "ro",     "ru",
    "rw",     "com.sa", "com.sb", "sc",     "se",     "com.sg", "sh",     "si",     "sk",     "com.sl", "sn",
    "so",     "sm",     "sr",     "st",     "com.sv", "td",     "tg",     "co.th",  "com.tj", "tl",     "tm",
    "tn",     "to",     "com.tr", "tt",     "com.tw", "co.tz",  "com.ua", "co.ug",  "co.uk",  "com.uy", "co.uz",
    "com.vc", "co.ve",  "co.vi",  "com.vn", "vu",     "ws",     "rs",     "co.za",  "co.zm",  "co.zw",  "cat",
};

PathTest pathEquals(std::initializer_list<std::string_view> paths) {
    std::vector<std::string> list(paths.begin(), paths.end());
    return [list](std::string_view path) { return std::find(list.begin(), list.end(), path) != list.end(); };
}

PathTest pathContains(std::string needle) {
    return [needle](std::string_view path) { return path.find(needle) != std::string_view::npos; };
}

PathTest pathBeginsWith(std::string prefix) {
    return [prefix](std::string_view path) { return path.substr(0, prefix.size()) == prefix; };
}

// The wrappers' hosts are the services' own, as their outbound links are written
// today; each row names the service it belongs to.
std::vector<Wrapper> makeWrappers() {
    std::vector<Wrapper> table;
    // Outlook link protection: regional hosts such as "eur01.safelinks.protection.outlook.com".
    table.push_back({"Safe Links", on("safelinks.protection.outlook.com"), {}, {"url"}, {}});
    // Teams link protection: ".../evergreen-assets/safelinks/1/atp-safelinks.html?url=...".
    table.push_back(
        {"Teams Safe Links", exactly({"statics.teams.cdn.office.net"}), pathContains("safelinks"), {"url"}, {}});
    table.push_back({"Google", isGoogle, pathEquals({"/url"}), {"q", "url"}, {}});
    table.push_back({"Facebook",
                     exactly({"l.facebook.com", "lm.facebook.com", "l.messenger.com"}),
                     pathEquals({"/l.php"}),
                     {"u"},
                     {}});
    table.push_back({"Instagram", exactly({"l.instagram.com"}), {}, {"u"}, {}});
    table.push_back({"Slack", on("slack-redir.net"), pathEquals({"/link"}), {"url"}, {}});
    table.push_back({"LinkedIn",
                     on("linkedin.com"),
                     pathEquals({"/redir/redirect", "/redir/redirect/", "/safety/go", "/safety/go/"}),
                     {"url"},
                     {}});
    table.push_back({"YouTube", on("youtube.com"), pathEquals({"/redirect"}), {"q"}, {}});
    table.push_back({"Reddit", exactly({"out.reddit.com"}), {}, {"url"}, {}});
    table.push_back({"Steam", exactly({"steamcommunity.com"}), pathBeginsWith("/linkfilter"), {"u", "url"}, {}});
    table.push_back({"DuckDuckGo", on("duckduckgo.com"), pathEquals({"/l/", "/l"}), {"uddg"}, {}});
    table.push_back({"VK", on("vk.com"), pathEquals({"/away.php"}), {"to"}, {}});
    table.push_back({"Bing", on("bing.com"), pathEquals({"/ck/a"}), {"u"}, decodeBing});
    return table;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64 with "=" padding; any character outside the alphabet fails.
std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < text.size() - padding; ++i) {
        int v = base64Value(text[i]);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    // A last group of one character cannot hold a byte.
    if ((text.size() - padding) % 4 == 1) return std::nullopt;
    return out;
}

}  // namespace

HostTest on(std::string domain) {
    return [domain](std::string_view host) {
        if (host == domain) return true;
        return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
               host[host.size() - domain.size() - 1] == '.';
    };
}

HostTest exactly(std::initializer_list<std::string> hosts) {
    std::vector<std::string> list(hosts);
    return [list](std::string_view host) { return std::find(list.begin(), list.end(), host) != list.end(); };
}

const std::vector<Wrapper>& wrappers() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const std::vector<Wrapper>& table = *new const std::vector<Wrapper>(makeWrappers());
    return table;
}

bool isGoogle(std::string_view host) {
    std::vector<std::string_view> labels;
    size_t start = 0;
    while (start <= host.size()) {
        auto dot = host.find('.', start);
        auto label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!label.empty()) labels.push_back(label);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    auto google = std::find(labels.begin(), labels.end(), "google");
    if (google == labels.end()) return false;
    auto index = google - labels.begin();
    if (index != 0 && !(index == 1 && labels[0] == "www")) return false;
    auto following = labels.size() - static_cast<size_t>(index) - 1;
    if (following != 1 && following != 2) return false;
    std::string ending(labels[static_cast<size_t>(index) + 1]);
    if (following == 2) {
        ending += '.';
        ending += labels[static_cast<size_t>(index) + 2];
    }
    return std::find(std::begin(googleEndings), std::end(googleEndings), ending) != std::end(googleEndings);
}

std::optional<std::string> decodeBing(std::string_view value) {
    if (value.substr(0, 2) != "a1") return std::nullopt;
    std::string text(value.substr(2));
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    while (text.size() % 4 != 0) text += '=';
    auto bytes = base64Decode(text);
    if (!bytes || !UnicodeText::isValidUTF8(*bytes)) return std::nullopt;
    return bytes;
}

std::optional<URL> httpURL(std::string_view value) {
    std::string candidates[2] = {std::string(value), LinkText::percentDecoded(value).value_or(std::string(value))};
    for (const auto& candidate : candidates) {
        auto url = URL::parseLenient(candidate);
        if (!url || !url->scheme()) continue;
        auto scheme = LinkText::asciiLowercased(*url->scheme());
        if (scheme != "http" && scheme != "https") continue;
        auto host = url->host();
        if (!host || host->empty()) continue;
        return url;
    }
    return std::nullopt;
}

std::optional<Step> unwrapOnce(const URL& url) {
    if (!LinkText::isWebScheme(url)) return std::nullopt;
    auto rawHost = url.host();
    if (!rawHost) return std::nullopt;
    auto host = UnicodeText::lowercased(*rawHost);
    auto items = url.queryItems().value_or(std::vector<QueryItem>{});
    auto path = url.path();
    for (const auto& wrapper : wrappers()) {
        if (!wrapper.host(host)) continue;
        if (wrapper.path && !wrapper.path(path)) continue;
        for (const auto& name : wrapper.params) {
            auto item = std::find_if(items.begin(), items.end(), [&](const QueryItem& i) { return i.name == name; });
            if (item == items.end() || !item->value || item->value->empty()) continue;
            std::optional<std::string> value = *item->value;
            if (wrapper.decode) value = wrapper.decode(*value);
            if (!value) continue;
            if (auto target = httpURL(*value)) return Step{*target, wrapper.name};
        }
    }
    return std::nullopt;
}

Unwrapped unwrap(const URL& url) {
    Unwrapped result{url, {}};
    while (result.steps.size() < static_cast<size_t>(maxDepth)) {
        auto step = unwrapOnce(result.url);
        if (!step) break;
        result.url = step->url;
        result.steps.push_back(step->wrapper);
    }
    return result;
}

}  // namespace qg::RedirectUnwrapper
