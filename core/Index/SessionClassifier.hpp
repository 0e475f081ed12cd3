#pragma once

#include "Index/SessionLevel.hpp"
#include "Readers/CookieRecord.hpp"
#include "Support/Time.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Grades a domain's cookies into session levels: cookie names holding one of the
// keywords, seen within `maxIdle` seconds, count as a session.
struct SessionClassifier {
    std::vector<std::string> keywords;  // lower case
    double maxIdle = 0;                 // seconds

    // "session", "sess", "sid", "auth", "token", "login", "logged", "jwt", "sapisid",
    // "__secure-", "__host-".
    static const std::vector<std::string>& defaultKeywords();

    SessionClassifier() = default;
    // Lower-cases every keyword.
    SessionClassifier(std::vector<std::string> keywords, double maxIdle);

    // The level of one target's cookies for one domain at `now`: the highest any of them
    // has alone.
    SessionLevel level(const std::vector<const CookieRecord*>& cookies, Timestamp now) const;
    // The level of one cookie at `now`: none once it expired; strong when it is
    // persistent, dated, used within `maxIdle` (or never marked as used) and its name
    // holds a keyword (`sessionName`); weak otherwise.
    SessionLevel level(std::optional<Timestamp> expires, std::optional<Timestamp> lastAccess, bool persistent,
                       bool sessionName, Timestamp now) const;
    // Whether a cookie's name holds one of the keywords, in any case.
    bool sessionName(std::string_view name) const;

    bool operator==(const SessionClassifier&) const = default;
};

}  // namespace qg
