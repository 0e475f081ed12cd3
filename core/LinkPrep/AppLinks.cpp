#include "LinkPrep/AppLinks.hpp"

#include "Catalog/DesktopEntries.hpp"
#include "Model/LinkText.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "Support/UnicodeText.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace qg::AppLinks {

namespace {

// The pieces of a web link that the transforms work with.
struct WebLink {
    const URL& url;
    std::string host;                   // as written, lowercased
    std::vector<std::string> segments;  // decoded path components, without "/" entries
    std::string tail;                   // from the first "?" or "#" to the end

    std::string pathAndTail() const { return (url.rawPath().empty() ? std::string("/") : url.rawPath()) + tail; }
};

std::optional<WebLink> webLink(const URL& url) {
    if (!LinkText::isWebScheme(url)) return std::nullopt;
    auto host = url.rawHost();
    if (!host || host->empty()) return std::nullopt;
    WebLink link{url, UnicodeText::lowercased(*host), {}, {}};
    std::string path = Percent::decode(url.rawPath());
    size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!segment.empty()) link.segments.push_back(segment);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    const auto& text = url.absoluteString();
    if (auto mark = text.find_first_of("?#"); mark != std::string::npos) link.tail = text.substr(mark);
    return link;
}

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

bool isDomainOrSubdomain(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] == '.';
}

bool isNumeric(std::string_view text) {
    for (char32_t c : UnicodeText::scalars(text))
        if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
    return true;
}

using Transform = std::function<std::optional<URL>(const WebLink&)>;

std::function<std::optional<URL>(const URL&)> overWebLinks(Transform transform) {
    return [transform](const URL& url) -> std::optional<URL> {
        auto link = webLink(url);
        if (!link) return std::nullopt;
        return transform(*link);
    };
}

std::optional<URL> zoom(const WebLink& l) {
    if (!isDomainOrSubdomain(l.host, "zoom.us") && !isDomainOrSubdomain(l.host, "zoomgov.com")) return std::nullopt;
    if (l.segments.size() < 2 || !isOneOf(l.segments[0], {"j", "w"}) || !isNumeric(l.segments[1])) return std::nullopt;
    std::vector<QueryItem> items = {{"action", "join"}, {"confno", l.segments[1]}};
    auto linkItems = l.url.queryItems().value_or(std::vector<QueryItem>{});
    auto pwd = std::find_if(linkItems.begin(), linkItems.end(), [](const QueryItem& i) { return i.name == "pwd"; });
    if (pwd != linkItems.end() && pwd->value) items.push_back({"pwd", pwd->value});
    URLParts parts;
    parts.scheme = "zoommtg";
    parts.hasAuthority = true;
    parts.host = l.host;
    parts.path = "/join";
    auto url = URL::fromParts(parts);
    if (!url) return std::nullopt;
    return url->withQueryItems(items);
}

std::optional<URL> teams(const WebLink& l) {
    if (l.host != "teams.microsoft.com" || Percent::decode(l.url.rawPath()).rfind("/l/", 0) != 0) return std::nullopt;
    return URL::parse("msteams:" + l.pathAndTail());
}

std::optional<URL> figma(const WebLink& l) {
    if (!isOneOf(l.host, {"figma.com", "www.figma.com"})) return std::nullopt;
    if (l.segments.empty() || !isOneOf(l.segments[0], {"file", "design", "board", "proto", "slides"}))
        return std::nullopt;
    return l.url;
}

std::optional<URL> spotify(const WebLink& l) {
    if (l.host != "open.spotify.com") return std::nullopt;
    auto segments = l.segments;
    if (!segments.empty() && segments[0].rfind("intl-", 0) == 0) segments.erase(segments.begin());
    if (segments.size() < 2 ||
        !isOneOf(segments[0], {"track", "album", "artist", "playlist", "show", "episode", "user", "audiobook"}))
        return std::nullopt;
    if (segments[0] == "user" && segments.size() >= 4 && segments[2] == "playlist")
        return URL::parse("spotify:user:" + segments[1] + ":playlist:" + segments[3]);
    return URL::parse("spotify:" + segments[0] + ":" + segments[1]);
}

std::optional<URL> appleMusic(const WebLink& l) {
    if (l.host != "music.apple.com" || l.segments.empty()) return std::nullopt;
    return URL::parse("music://" + l.host + l.pathAndTail());
}

std::optional<URL> discord(const WebLink& l) {
    if (!isOneOf(l.host, {"discord.com", "www.discord.com", "discordapp.com", "ptb.discord.com", "canary.discord.com"}))
        return std::nullopt;
    if (l.segments.empty() || l.segments[0] != "channels") return std::nullopt;
    return URL::parse("discord://-" + l.pathAndTail());
}

std::optional<URL> linear(const WebLink& l) {
    if (l.host != "linear.app" || l.segments.size() < 2) return std::nullopt;
    return URL::parse("linear:/" + l.pathAndTail());
}

std::optional<URL> notion(const WebLink& l) {
    if (!isOneOf(l.host, {"notion.so", "www.notion.so"}) || l.segments.empty()) return std::nullopt;
    return URL::parse("notion://www.notion.so" + l.pathAndTail());
}

std::optional<URL> appStore(const WebLink& l) {
    if (l.host != "apps.apple.com") return std::nullopt;
    if (std::find(l.segments.begin(), l.segments.end(), "app") == l.segments.end()) return std::nullopt;
    return URL::parse("macappstore://" + l.host + l.pathAndTail());
}

std::optional<URL> onePassword(const WebLink& l) {
    if (l.host != "start.1password.com") return std::nullopt;
    auto path = Percent::decode(l.url.rawPath());
    if (path.rfind("/open/", 0) != 0) return std::nullopt;
    return URL::parse("onepassword://view-item/" + path.substr(6) + l.tail);
}

// The services' hosts and the Linux packages are the services' own, as published today.
std::vector<AppLink> makeTable() {
    return {
        {"zoom",
         "Zoom",
         {"us.zoom.xos"},
         true,
         "https://zoom.us/j/123456789?pwd=\u2026",
         overWebLinks(zoom),
         {"Zoom", "us.zoom.Zoom", "zoom-client_zoom-client"}},
        {"teams",
         "Microsoft Teams",
         {"com.microsoft.teams2", "com.microsoft.teams"},
         true,
         "https://teams.microsoft.com/l/meetup-join/\u2026",
         overWebLinks(teams),
         {}},
        {"figma", "Figma", {"com.figma.Desktop"}, true, "https://www.figma.com/design/\u2026", overWebLinks(figma), {}},
        {"spotify",
         "Spotify",
         {"com.spotify.client"},
         true,
         "https://open.spotify.com/track/\u2026",
         overWebLinks(spotify),
         {"spotify", "com.spotify.Client", "spotify_spotify"}},
        {"apple-music",
         "Apple Music",
         {"com.apple.Music"},
         true,
         "https://music.apple.com/\u2026/album/\u2026",
         overWebLinks(appleMusic),
         {}},
        {"discord",
         "Discord",
         {"com.hnc.Discord"},
         true,
         "https://discord.com/channels/\u2026",
         overWebLinks(discord),
         {"discord", "com.discordapp.Discord", "discord_discord"}},
        {"linear", "Linear", {"com.linear"}, true, "https://linear.app/<team>/issue/\u2026", overWebLinks(linear), {}},
        {"notion", "Notion", {"notion.id"}, true, "https://www.notion.so/\u2026", overWebLinks(notion), {}},
        {"app-store",
         "App Store",
         {"com.apple.AppStore"},
         true,
         "https://apps.apple.com/app/id\u2026",
         overWebLinks(appStore),
         {}},
        {"1password",
         "1Password",
         {"com.1password.1password"},
         false,
         "https://start.1password.com/open/i?a=\u2026",
         overWebLinks(onePassword),
         {"1password", "com.onepassword.OnePassword", "1password_1password"}},
    };
}

}  // namespace

const std::vector<AppLink>& all() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const std::vector<AppLink>& table = *new const std::vector<AppLink>(makeTable());
    return table;
}

const std::vector<std::string>& allBundleIDs() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const std::vector<std::string>& ids = *new const std::vector<std::string>([] {
        std::vector<std::string> out;
        for (const auto& link : all()) out.insert(out.end(), link.bundleIDs.begin(), link.bundleIDs.end());
        return out;
    }());
    return ids;
}

bool isEnabled(const AppLink& link, const Overrides& overrides) {
    auto found = overrides.find(link.id);
    return found != overrides.end() ? found->second : link.defaultEnabled;
}

std::optional<Match> match(const URL& url, const std::set<std::string>& installed, const Overrides& overrides) {
    auto isInstalled = [&](const std::string& id) { return installed.count(id) > 0; };
    for (const auto& link : all()) {
        if (!isEnabled(link, overrides)) continue;
        auto id = std::find_if(link.bundleIDs.begin(), link.bundleIDs.end(), isInstalled);
        if (id == link.bundleIDs.end()) {
            id = std::find_if(link.desktopIDs.begin(), link.desktopIDs.end(), isInstalled);
            if (id == link.desktopIDs.end()) continue;
        }
        if (auto address = link.link(url)) return Match{&link, *id, *address};
    }
    return std::nullopt;
}

std::set<std::string> presentDesktopIDs(const std::vector<std::filesystem::path>& applicationFolders) {
    std::set<std::string> present;
    for (const auto& link : all())
        for (const auto& id : link.desktopIDs)
            for (const auto& folder : applicationFolders) {
                std::error_code error;
                if (std::filesystem::is_regular_file(folder / (id + ".desktop"), error)) {
                    present.insert(id);
                    break;
                }
            }
    return present;
}

std::set<std::string> presentDesktopIDs() {
    return presentDesktopIDs(
        DesktopEntries::applicationDirectories(QuillgatePaths::browserDataRoot(), QuillgatePaths::environment()));
}

namespace {
const AppLink* rowWithBundleID(const std::string& identifier) {
    for (const auto& link : all())
        if (std::find(link.bundleIDs.begin(), link.bundleIDs.end(), identifier) != link.bundleIDs.end()) return &link;
    return nullptr;
}
}  // namespace

std::string launchDesktopID(const std::string& identifier, const std::set<std::string>& present) {
    if (const AppLink* link = rowWithBundleID(identifier))
        for (const auto& id : link->desktopIDs)
            if (present.count(id)) return id;
    return identifier;
}

std::string launchDesktopID(const std::string& identifier) {
    if (!rowWithBundleID(identifier)) return identifier;
    return launchDesktopID(identifier, presentDesktopIDs());
}

}  // namespace qg::AppLinks
