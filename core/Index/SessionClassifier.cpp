#include "Index/SessionClassifier.hpp"

#include "Support/UnicodeText.hpp"

#include <algorithm>

namespace qg {

const std::vector<std::string>& SessionClassifier::defaultKeywords() {
    static const auto& keywords = *new const std::vector<std::string>{
        "session", "sess", "sid", "auth", "token", "login", "logged", "jwt", "sapisid", "__secure-", "__host-"};
    return keywords;
}

SessionClassifier::SessionClassifier(std::vector<std::string> keywords, double maxIdle)
    : keywords(std::move(keywords)), maxIdle(maxIdle) {
    for (auto& keyword : this->keywords) keyword = UnicodeText::lowercased(keyword);
}

SessionLevel SessionClassifier::level(const std::vector<const CookieRecord*>& cookies, Timestamp now) const {
    SessionLevel result = SessionLevel::none;
    for (const CookieRecord* cookie : cookies) {
        const bool named = cookie->persistent && cookie->expires && sessionName(cookie->name);
        result = std::max(result, level(cookie->expires, cookie->lastAccess, cookie->persistent, named, now));
        if (result == SessionLevel::strong) break;
    }
    return result;
}

SessionLevel SessionClassifier::level(std::optional<Timestamp> expires, std::optional<Timestamp> lastAccess,
                                      bool persistent, bool sessionName, Timestamp now) const {
    if (expires && *expires <= now) return SessionLevel::none;
    if (!persistent || !expires || !sessionName) return SessionLevel::weak;
    if (lastAccess && std::chrono::duration<double>(now - *lastAccess).count() > maxIdle) return SessionLevel::weak;
    return SessionLevel::strong;
}

bool SessionClassifier::sessionName(std::string_view name) const {
    const std::string lower = UnicodeText::lowercased(name);
    for (const auto& keyword : keywords)
        if (lower.find(keyword) != std::string::npos) return true;
    return false;
}

}  // namespace qg
