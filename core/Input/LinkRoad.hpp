#pragma once

#include "Model/URL.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace qg {

// The road an incoming link takes, by its scheme: our own command URLs, mailto,
// the other link schemes (each to its chooser), web links (to the router), file
// links (straight to a browser), or nothing (refused).
struct LinkRoad {
    enum class Kind { command, mail, otherScheme, web, file, refused };
    Kind kind = Kind::refused;
    // The link to hand on: for a web link, the address to route (a scheme-less
    // address gets one by the launcher's address rule).
    std::optional<URL> url;

    // Only absolute http and https links with a host become web links; a link
    // without a scheme becomes one when the address rule makes it so.
    static LinkRoad sort(const URL& link);

    // The path a file link names on this computer (host empty or "localhost"),
    // percent-decoded and normalised; nothing for a file of another host or a path
    // that is not absolute.
    static std::optional<std::filesystem::path> localPath(const URL& link);
    // The link that hands the file at `path` (absolute) to a browser: "file://" and the
    // percent-encoded path, then the query and fragment of `link`. It never begins
    // with "-". Nothing when the text does not parse.
    static std::optional<URL> fileLink(const std::filesystem::path& path, const URL& link);
    bool operator==(const LinkRoad&) const = default;
};

}  // namespace qg
