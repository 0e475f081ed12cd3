#pragma once

#include "Index/SessionLevel.hpp"
#include "Readers/CookieRecord.hpp"
#include "Support/Time.hpp"

#include <string>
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

    // The level of one target's cookies for one domain at `now`: none without an
    // unexpired cookie; strong for a persistent, unexpired, dated cookie used within
    // `maxIdle` (or never marked as used) whose name holds a keyword; weak otherwise.
    SessionLevel level(const std::vector<const CookieRecord*>& cookies, Timestamp now) const;

    bool operator==(const SessionClassifier&) const = default;
};

}  // namespace qg
