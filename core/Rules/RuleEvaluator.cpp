#include "Rules/RuleEvaluator.hpp"

#include "Rules/Glob.hpp"
#include "Support/L10n.hpp"
#include "Support/Regex.hpp"
#include "Support/UnicodeText.hpp"

namespace qg::RuleEvaluator {

namespace {

using UnicodeText::isASCII;
using UnicodeText::lowercased;

bool equalLowercased(std::string_view lowerText, std::string_view other) {
    if (isASCII(other)) {
        if (lowerText.size() != other.size()) return false;
        for (size_t i = 0; i < other.size(); ++i) {
            char c = other[i];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (lowerText[i] != c) return false;
        }
        return true;
    }
    return lowerText == lowercased(other);
}

bool searchIgnoringCase(const std::string& pattern, std::string_view text) {
    return Regex::search(pattern, text, {.caseInsensitive = true});
}

bool equalIgnoringASCIICase(std::string_view lower, std::string_view text) {
    if (lower.size() != text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (lower[i] != c) return false;
    }
    return true;
}

// `host` is lower-cased; `plainHost` says it is ASCII without "*" or "?", so a
// pattern's wildcards can only ever meet ordinary characters.
bool hostMatches(const std::string& pattern, const std::string& host, bool plainHost) {
    bool ascii = true;
    size_t wildcards = 0, lastWildcard = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(pattern[i]);
        if (c >= 0x80) ascii = false;
        if (c == '*' || c == '?') {
            ++wildcards;
            lastWildcard = i;
        }
    }
    if (ascii && plainHost) {
        if (wildcards == 0) return equalIgnoringASCIICase(host, pattern);
        // "*.name": the name itself or any host ending in "." and the name.
        if (wildcards == 1 && lastWildcard == 0 && pattern.size() >= 2 && pattern[1] == '.') {
            std::string_view name = std::string_view(pattern).substr(2);
            if (equalIgnoringASCIICase(host, name)) return true;
            return host.size() > name.size() && host[host.size() - name.size() - 1] == '.' &&
                   equalIgnoringASCIICase(std::string_view(host).substr(host.size() - name.size()), name);
        }
    }
    if (ascii && isASCII(host)) {
        if (pattern.size() >= 2 && pattern[0] == '*' && pattern[1] == '.' &&
            equalIgnoringASCIICase(host, std::string_view(pattern).substr(2)))
            return true;
        return Glob::wildcardASCIIIgnoringCase(pattern, host);
    }
    std::string lowerPattern = lowercased(pattern);
    if (lowerPattern.rfind("*.", 0) == 0 && host == std::string_view(lowerPattern).substr(2)) return true;
    return Glob::wildcard(lowerPattern, host);
}

void collectProblems(const Matcher& matcher, std::vector<std::string>& out) {
    auto regexProblem = [&](const std::string& pattern) {
        if (!Regex::isValid(pattern)) out.push_back(L10n::tr("invalid regular expression: %@", {pattern}));
    };
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Matcher::HostRegex> || std::is_same_v<V, Matcher::URLRegex> ||
                          std::is_same_v<V, Matcher::SourceWindow>) {
                regexProblem(v.pattern);
            } else if constexpr (std::is_same_v<V, Matcher::Time>) {
                const auto& w = v.window;
                if (!TimeWindow::minutes(w.start) || !TimeWindow::minutes(w.end))
                    out.push_back(L10n::tr("invalid time window %@-%@, expected HH:mm", {w.start, w.end}));
                if (w.days) {
                    bool bad = false;
                    for (auto d : *w.days) bad = bad || d < 1 || d > 7;
                    if (bad) {
                        std::string list = "[";
                        for (size_t i = 0; i < w.days->size(); ++i) {
                            if (i) list += ", ";
                            list += std::to_string((*w.days)[i]);
                        }
                        list += "]";
                        out.push_back(L10n::tr("invalid days %@, expected 1 (Monday) to 7 (Sunday)", {list}));
                    }
                }
            } else if constexpr (std::is_same_v<V, Matcher::All> || std::is_same_v<V, Matcher::Any>) {
                for (const auto& member : v.members) collectProblems(member, out);
            } else if constexpr (std::is_same_v<V, Matcher::Not>) {
                collectProblems(v.member(), out);
            }
        },
        matcher.value);
}

}  // namespace

Subject::Subject(const LinkRequest& request, const RoutingContext& context) : request_(request), context_(context) {}

const std::optional<std::string>& Subject::host() const {
    if (!host_) host_ = request_.url.host();
    return *host_;
}

const std::optional<std::string>& Subject::lowerHost() const {
    if (!lowerHost_) {
        const auto& h = host();
        lowerHost_ = h ? std::optional<std::string>(lowercased(*h)) : std::nullopt;
        plainHost_ = h && isASCII(*h) && h->find_first_of("*?") == std::string::npos;
    }
    return *lowerHost_;
}

const std::string& Subject::path() const {
    if (!path_) path_ = request_.url.path();
    return *path_;
}

const std::optional<std::string>& Subject::lowerScheme() const {
    if (!scheme_) {
        auto s = request_.url.scheme();
        scheme_ = s ? std::optional<std::string>(lowercased(*s)) : std::nullopt;
    }
    return *scheme_;
}

const std::vector<QueryItem>& Subject::queryItems() const {
    if (!query_) query_ = request_.url.queryItems().value_or(std::vector<QueryItem>{});
    return *query_;
}

const std::optional<std::string>& Subject::lowerSourceApp() const {
    if (!sourceApp_)
        sourceApp_ = request_.sourceApp ? std::optional<std::string>(lowercased(*request_.sourceApp)) : std::nullopt;
    return *sourceApp_;
}

const std::optional<Calendar::LocalTime>& Subject::localTime() const {
    if (!localTime_) localTime_ = context_.calendar.localTime(context_.now);
    return *localTime_;
}

bool Subject::matches(const Matcher& matcher) const {
    return std::visit(
        [&](const auto& v) -> bool {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Matcher::Host>) {
                const auto& h = lowerHost();
                return h && hostMatches(v.pattern, *h, plainHost_);
            } else if constexpr (std::is_same_v<V, Matcher::HostRegex>) {
                const auto& h = host();
                return h && searchIgnoringCase(v.pattern, *h);
            } else if constexpr (std::is_same_v<V, Matcher::PathPrefix>) {
                return std::string_view(path()).substr(0, v.prefix.size()) == v.prefix;
            } else if constexpr (std::is_same_v<V, Matcher::URLRegex>) {
                return searchIgnoringCase(v.pattern, request_.url.absoluteString());
            } else if constexpr (std::is_same_v<V, Matcher::Scheme>) {
                const auto& s = lowerScheme();
                return s && equalLowercased(*s, v.scheme);
            } else if constexpr (std::is_same_v<V, Matcher::Query>) {
                for (const auto& item : queryItems())
                    if (item.name == v.query.key && (!v.query.value || item.value == v.query.value)) return true;
                return false;
            } else if constexpr (std::is_same_v<V, Matcher::SourceApp>) {
                const auto& app = lowerSourceApp();
                return app && equalLowercased(*app, v.bundleID);
            } else if constexpr (std::is_same_v<V, Matcher::SourceWindow>) {
                return request_.sourceWindow && searchIgnoringCase(v.pattern, *request_.sourceWindow);
            } else if constexpr (std::is_same_v<V, Matcher::Network>) {
                return context_.activeNetworks.count(v.name) > 0;
            } else if constexpr (std::is_same_v<V, Matcher::Time>) {
                const auto& local = localTime();
                return local && v.window.contains(*local);
            } else if constexpr (std::is_same_v<V, Matcher::All>) {
                for (const auto& member : v.members)
                    if (!matches(member)) return false;
                return true;
            } else if constexpr (std::is_same_v<V, Matcher::Any>) {
                for (const auto& member : v.members)
                    if (matches(member)) return true;
                return false;
            } else {
                return !matches(v.member());
            }
        },
        matcher.value);
}

bool matches(const Matcher& matcher, const LinkRequest& request, const RoutingContext& context) {
    return Subject(request, context).matches(matcher);
}

std::vector<std::string> problems(const Matcher& matcher) {
    std::vector<std::string> out;
    collectProblems(matcher, out);
    return out;
}

}  // namespace qg::RuleEvaluator
