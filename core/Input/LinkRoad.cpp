/*
 * Sorts an incoming link by its scheme into the road it takes, and converts between file links and
 * local paths. The sorting tests run in a fixed order, so the web test sees only what the earlier
 * ones let through, and a link that passes none is refused. localPath and fileLink work in
 * opposite directions: one decodes a path out of a link, the other encodes a path into one.
 */
#include "Input/LinkRoad.hpp"

#include "Input/AppURLCommand.hpp"
#include "Input/LauncherInput.hpp"
#include "Input/LinkSchemes.hpp"

#include <algorithm>

namespace qg {

namespace {
std::string lower(std::string text) {
    // The parameter is unsigned because std::tolower is undefined for the negative values a plain
    // char can give for bytes outside ASCII.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool isWebLink(const URL& url) {
    auto scheme = url.scheme();
    if (!scheme) return false;
    auto name = lower(*scheme);
    auto host = url.host();
    return (name == "http" || name == "https") && url.parts().hasAuthority && host && !host->empty();
}
}  // namespace

LinkRoad LinkRoad::sort(const URL& link) {
    auto scheme = link.scheme();
    if (!scheme || scheme->empty()) {
        if (auto address = LauncherInput::address(link.absoluteString()); address && isWebLink(*address))
            return {Kind::web, *address};
        return {Kind::refused, std::nullopt};
    }
    const std::string name = lower(*scheme);
    if (name == AppURLCommand::scheme) return {Kind::command, link};
    if (name == "mailto") return {Kind::mail, link};
    if (name == "file") return {Kind::file, link};
    // isOtherLink says no to reserved schemes, so "http" goes on to the web test, while
    // "javascript" fails that too and is refused.
    if (LinkSchemes::isOtherLink(name)) return {Kind::otherScheme, link};
    if (isWebLink(link)) return {Kind::web, link};
    return {Kind::refused, std::nullopt};
}

std::optional<std::filesystem::path> LinkRoad::localPath(const URL& link) {
    const auto& parts = link.parts();
    if (!parts.scheme || lower(*parts.scheme) != "file") return std::nullopt;
    if (parts.user || parts.password || parts.port) return std::nullopt;
    if (parts.hasAuthority && !parts.host.empty() && lower(parts.host) != "localhost") return std::nullopt;
    auto decoded = Percent::decodeStrict(parts.path);
    // Checked after decoding, because "%00" only then becomes a NUL byte, which would cut the path
    // short in system calls.
    if (!decoded || decoded->empty() || decoded->front() != '/' || decoded->find('\0') != std::string::npos)
        return std::nullopt;
    // Works on the text alone: "/tmp/a/../b" becomes "/tmp/b" without symbolic links being
    // followed.
    return std::filesystem::path(*decoded).lexically_normal();
}

std::optional<URL> LinkRoad::fileLink(const std::filesystem::path& path, const URL& link) {
    std::string text = "file://" + Percent::encode(path.lexically_normal().string(), Percent::pathKeep);
    if (auto query = link.query()) text += "?" + *query;
    if (auto fragment = link.rawFragment()) text += "#" + *fragment;
    return URL::parse(text);
}

}  // namespace qg
