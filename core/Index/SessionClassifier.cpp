#include "Index/SessionClassifier.hpp"

#include "Support/UnicodeText.hpp"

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
        if (cookie->expires && *cookie->expires <= now) continue;
        result = SessionLevel::weak;
        if (!cookie->persistent || !cookie->expires) continue;
        if (cookie->lastAccess && std::chrono::duration<double>(now - *cookie->lastAccess).count() > maxIdle) continue;
        const std::string name = UnicodeText::lowercased(cookie->name);
        for (const auto& keyword : keywords)
            if (name.find(keyword) != std::string::npos) return SessionLevel::strong;
    }
    return result;
}

}  // namespace qg
