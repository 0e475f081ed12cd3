/*
 * Answers whether a matcher holds for a link, and lists what is wrong with a matcher. Subject
 * derives the forms of the link that conditions compare, such as host, path or local time, each on
 * first use, and keeps them in mutable members so that further matchers reuse them. Some forms
 * build on others: the Unicode host starts from the lower-cased one, and the other spelling of the
 * link needs the other spelling of its host. The tests themselves are run by CompiledMatcher,
 * which is handed the Subject. The search for problems needs no link and walks the matcher tree on
 * its own.
 */
#include "Rules/RuleEvaluator.hpp"

#include "Model/AppIdentity.hpp"

#include "Domain/Punycode.hpp"
#include "Rules/CompiledMatcher.hpp"
#include "Support/L10n.hpp"
#include "Support/Overloads.hpp"
#include "Support/Regex.hpp"
#include "Support/UnicodeText.hpp"

namespace qg::RuleEvaluator {

namespace {

using UnicodeText::isASCII;
using UnicodeText::lowercased;

// Letters, digits, "." and "-": a host written so is its own decoded form.
bool plainHostText(std::string_view host) {
    // Bytes of non-ASCII characters and "%" fall outside these ranges, so such hosts take the
    // decoding path in lowerHost(). An empty host passes.
    for (const char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    return true;
}

void collectProblems(const Matcher& matcher, std::vector<std::string>& out) {
    auto regexProblem = [&](const std::string& pattern) {
        if (!Regex::isValid(pattern)) out.push_back(L10n::tr("invalid regular expression: %@", {pattern}));
    };
    using M = Matcher;
    // There is no catch-all here, so a new kind of condition does not compile until it is decided
    // whether it can have problems.
    std::visit(Overloads{
                   [&](const OneOf<M::HostRegex, M::URLRegex, M::SourceWindow> auto& v) { regexProblem(v.pattern); },
                   [&](const M::Time& v) {
                       const auto& w = v.window;
                       if (!TimeWindow::minutes(w.start) || !TimeWindow::minutes(w.end))
                           out.push_back(L10n::tr("invalid time window %@-%@, expected HH:mm", {w.start, w.end}));
                       // Without a list of days there is nothing to check. One bad day is enough
                       // to report the list as a whole: 0, 3, 9 gives a single message with "[0,
                       // 3, 9]".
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
                   },
                   [&](const OneOf<M::All, M::Any> auto& v) {
                       // Members append to the same list in their order, which is what puts the
                       // problems in tree order.
                       for (const auto& member : v.members) collectProblems(member, out);
                   },
                   [&](const M::Not& v) { collectProblems(v.member(), out); },
                   // Any text is a valid value of these.
                   [](const OneOf<M::Host, M::PathPrefix, M::Scheme, M::Query, M::SourceApp, M::Network> auto&) {},
               },
               matcher.value);
}

}  // namespace

Subject::Subject(const LinkRequest& request, const RoutingContext& context) : request_(request), context_(context) {}

// The outer optional says whether the host has been looked up, the inner one whether the link has
// any. A link without a host is therefore asked only once.
const std::optional<std::string>& Subject::host() const {
    if (!host_) host_ = request_.url.host();
    return *host_;
}

const std::optional<std::string>& Subject::lowerHost() const {
    if (!lowerHost_) {
        // A plain host as written (what a web link mostly has) needs no decoding: it is
        // lower-cased as it stands.
        const URLParts& parts = request_.url.parts();
        if (parts.hasAuthority && plainHostText(parts.host)) {
            std::string lower = parts.host;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            lowerHost_.emplace(std::move(lower));
            plainHost_ = true;
        } else {
            const auto& h = host();
            // The conditional yields an optional string, so even without a host the outer optional
            // is filled and the answer counts as known. Assigning a bare nullopt would clear it
            // and repeat the work on each call.
            lowerHost_ = h ? std::optional<std::string>(Punycode::asciiForm(*h)) : std::nullopt;
            // h is tested first because without a host there is no string behind the two
            // dereferences.
            plainHost_ = h && isASCII(**lowerHost_) && (*lowerHost_)->find_first_of("*?") == std::string::npos;
        }
    }
    return *lowerHost_;
}

const std::string* Subject::unicodeHost() const {
    if (!unicodeHost_) {
        const auto& h = lowerHost();
        unicodeHost_ = h ? std::optional<std::string>(Punycode::unicodeForm(*h)) : std::nullopt;
    }
    return *unicodeHost_ ? &**unicodeHost_ : nullptr;
}

// The call is made for its side effect: plainHost_ is set along with the lower-cased host and
// would otherwise still be its initial false.
bool Subject::plainHost() const {
    lowerHost();
    return plainHost_;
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
    // A link without query items gets an empty list, so callers have no separate case to handle.
    if (!query_) query_ = request_.url.queryItems().value_or(std::vector<QueryItem>{});
    return *query_;
}

const std::optional<std::string>& Subject::lowerSourceApp() const {
    if (!sourceApp_)
        sourceApp_ = request_.sourceApp
                         ? std::optional<std::string>(AppIdentity::comparedSource(lowercased(*request_.sourceApp)))
                         : std::nullopt;
    return *sourceApp_;
}

const std::optional<Calendar::LocalTime>& Subject::localTime() const {
    // The moment is converted once, so all time conditions tested on this Subject see the same
    // local time.
    if (!localTime_) localTime_ = context_.calendar.localTime(context_.now);
    return *localTime_;
}

const Regex::Text& Subject::urlText() const {
    if (!urlText_) urlText_.emplace(request_.url.absoluteString());
    return *urlText_;
}

// Searches the host as host() gives it, not the lower-cased form. The text is a view, so it relies
// on host_ staying untouched once filled.
const Regex::Text* Subject::hostText() const {
    const auto& h = host();
    if (!h) return nullptr;
    if (!hostText_) hostText_.emplace(*h);
    return &*hostText_;
}

const Regex::Text* Subject::windowText() const {
    if (!request_.sourceWindow) return nullptr;
    if (!windowText_) windowText_.emplace(*request_.sourceWindow);
    return &*windowText_;
}

const Regex::Text* Subject::otherHostText() const {
    if (!otherHost_) {
        const auto& h = host();
        otherHost_ = h ? Punycode::otherForm(*h) : std::nullopt;
        // otherHost_ records that the question was answered, even with no; otherHostText_ is
        // filled only when another spelling exists, so it alone decides the result below.
        if (*otherHost_) otherHostText_.emplace(**otherHost_);
    }
    return otherHostText_ ? &*otherHostText_ : nullptr;
}

const Regex::Text* Subject::otherURLText() const {
    // This call has to come first: it fills otherHost_, which is dereferenced twice below.
    if (!otherHostText()) return nullptr;
    if (!otherURLText_) {
        // The text searched is a view: the link's other spelling is kept here.
        otherURL_ = request_.url.withHost(**otherHost_).absoluteString();
        otherURLText_.emplace(otherURL_);
    }
    return &*otherURLText_;
}

bool Subject::matches(const Matcher& matcher) const {
    return CompiledMatcher(matcher, CompiledMatcher::Regexes::cached).matches(*this);
}

// The Subject lives only for this call, so nothing derived from the link is reused. To test
// several matchers on one link, keep a Subject instead.
bool matches(const Matcher& matcher, const LinkRequest& request, const RoutingContext& context) {
    return Subject(request, context).matches(matcher);
}

// Gathers every problem rather than stopping at the first, so the user can be shown them together.
std::vector<std::string> problems(const Matcher& matcher) {
    std::vector<std::string> out;
    collectProblems(matcher, out);
    return out;
}

}  // namespace qg::RuleEvaluator
