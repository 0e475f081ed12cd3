/*
 * Translates between a stored Rule and the flat form the rule editor works on. The constructor
 * takes a rule apart into a kind, a value and an action, and rule() puts the form together again,
 * calling matcher() for the condition. Both directions have to agree on the same shapes, such as
 * the "*." in front of a domain or the program placed before the window, or a saved rule would
 * reopen as another kind. Input that cannot be saved leaves as a DraftError, whose text is ready
 * to be shown. A table indexed by kind supplies the texts and titles, and a hash for Action closes
 * the code.
 */
#include "Rules/RuleDraft.hpp"

#include "Support/DecodingError.hpp"
#include "Support/Hash.hpp"
#include "Support/L10n.hpp"
#include "Support/Overloads.hpp"
#include "Support/Regex.hpp"
#include "Support/Unicode.hpp"

namespace qg {

namespace {

// A domain condition is stored as a host pattern with this prefix but edited without it:
// "example.com" in the form is "*.example.com" in the rule.
constexpr std::string_view domainPrefix = "*.";

// Blanks and tabs removed from both ends.
std::string trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

struct KindRow {
    RuleDraft::Kind kind;
    std::string_view text;
    std::string_view title;
};

// row() indexes this table with the number of the enumerator, so the rows must stay in the order
// Kind declares them, from domain at 0 to advanced at 7. A kind inserted in the middle of the enum
// needs its row at the same place.
constexpr std::array<KindRow, 8> kindRows{{
    {RuleDraft::Kind::domain, "domain", "Domain and subdomains"},
    {RuleDraft::Kind::host, "host", "Host (exact, * allowed)"},
    {RuleDraft::Kind::urlRegex, "urlRegex", "URL regular expression"},
    {RuleDraft::Kind::hostRegex, "hostRegex", "Host regular expression"},
    {RuleDraft::Kind::pathPrefix, "pathPrefix", "Path starts with"},
    {RuleDraft::Kind::sourceApp, "sourceApp", "Clicked in program (desktop id)"},
    {RuleDraft::Kind::sourceWindow, "sourceWindow", "Window title (regex)"},
    {RuleDraft::Kind::advanced, "advanced", "Advanced (JSON)"},
}};

const KindRow& row(RuleDraft::Kind kind) { return kindRows[static_cast<size_t>(kind)]; }

// Hands the pattern back unchanged, so the check can sit inside the call that builds the matcher
// and throws before one exists.
std::string validPattern(const std::string& pattern) {
    if (!Regex::isValid(pattern)) throw RuleDraft::DraftError::invalidRegex();
    return pattern;
}

}  // namespace

std::string_view RuleDraft::text(Kind kind) { return row(kind).text; }

std::optional<RuleDraft::Kind> RuleDraft::kindFromText(std::string_view text) {
    for (const auto& r : kindRows)
        if (r.text == text) return r.kind;
    return std::nullopt;
}

std::string RuleDraft::title(Kind kind) { return L10n::tr(row(kind).title); }

// The message is formatted first because readingError is then moved into the payload. The payload
// keeps the bare error, which is what operator== compares, while what() gives the localised
// sentence.
RuleDraft::DraftError RuleDraft::DraftError::invalidJSON(std::string readingError) {
    std::string text = L10n::tr("Invalid matcher JSON: %@", {readingError});
    return DraftError(Kind::invalidJSON, std::move(readingError), text);
}
// The problem serves as both payload and shown text, so it has to arrive already worded for the
// user.
RuleDraft::DraftError RuleDraft::DraftError::invalidRewrite(std::string problem) {
    std::string text = problem;
    return DraftError(Kind::invalidRewrite, std::move(problem), text);
}
RuleDraft::DraftError RuleDraft::DraftError::emptyName() {
    return DraftError(Kind::emptyName, {}, L10n::tr("Give the rule a name."));
}
RuleDraft::DraftError RuleDraft::DraftError::emptyValue() {
    return DraftError(Kind::emptyValue, {}, L10n::tr("The condition is empty."));
}
RuleDraft::DraftError RuleDraft::DraftError::invalidRegex() {
    return DraftError(Kind::invalidRegex, {}, L10n::tr("Not a valid regular expression."));
}
RuleDraft::DraftError RuleDraft::DraftError::emptyApp() {
    return DraftError(Kind::emptyApp, {}, L10n::tr("Enter the desktop id of the program to open."));
}

// The kind starts as advanced and stays so unless edit() replaces it; that is why the advanced()
// helper only fills in the value.
RuleDraft::RuleDraft(const Rule& rule)
    : name(rule.name), enabled(rule.enabled), kind(Kind::advanced), newWindow(rule.action.newWindow),
      background(rule.action.background), expiresAt(rule.expiresAt) {
    using M = Matcher;
    auto edit = [&](Kind editor, std::string text) {
        kind = editor;
        value = std::move(text);
    };
    // The conditions the editor has fields for; every other one is edited as its JSON text.
    auto advanced = [&] { value = rule.match.json(); };
    std::visit(Overloads{
                   [&](const M::Host& host) {
                       std::string_view pattern = host.pattern;
                       // "*.example.com" opens as the domain "example.com". A second star, as in
                       // "*.shop.*", is more than a domain can express, so the whole pattern is
                       // shown as a host instead.
                       if (pattern.substr(0, domainPrefix.size()) == domainPrefix &&
                           pattern.substr(domainPrefix.size()).find('*') == std::string_view::npos)
                           edit(Kind::domain, std::string(pattern.substr(domainPrefix.size())));
                       else
                           edit(Kind::host, host.pattern);
                   },
                   [&](const M::HostRegex& hostRegex) { edit(Kind::hostRegex, hostRegex.pattern); },
                   [&](const M::URLRegex& urlRegex) { edit(Kind::urlRegex, urlRegex.pattern); },
                   [&](const M::PathPrefix& prefix) { edit(Kind::pathPrefix, prefix.prefix); },
                   [&](const M::SourceApp& sourceApp) { edit(Kind::sourceApp, sourceApp.desktopID); },
                   [&](const M::SourceWindow& sourceWindow) { edit(Kind::sourceWindow, sourceWindow.pattern); },
                   [&](const M::All& all) {
                       // A window of one program: the program, then the window.
                       if (all.members.size() == 2 && std::holds_alternative<M::SourceApp>(all.members[0].value) &&
                           std::holds_alternative<M::SourceWindow>(all.members[1].value)) {
                           // Only this member order is recognised, the one matcher() writes. The
                           // same two conditions the other way round, or a third member, fall
                           // through to the JSON form.
                           edit(Kind::sourceWindow, std::get<M::SourceWindow>(all.members[1].value).pattern);
                           app = std::get<M::SourceApp>(all.members[0].value).desktopID;
                       } else {
                           advanced();
                       }
                   },
                   [&](const OneOf<M::Scheme, M::Query, M::Network, M::Time, M::Any, M::Not> auto&) { advanced(); },
               },
               rule.match.value);

    // The payload is assigned by its type, so the two variants may list their alternatives in
    // different orders; copying an index across would not be correct.
    std::visit([&](const auto& payload) { action.value = payload; }, rule.action.kind.value);
}

// The value is trimmed and tested for emptiness once, before the switch, so each case may count on
// some text being there.
Matcher RuleDraft::matcher() const {
    std::string v = Unicode::trimWhiteSpace(value);
    if (v.empty()) throw DraftError::emptyValue();
    switch (kind) {
    case Kind::domain: {
        std::string_view domain = v;
        // The prefix may be typed or left out: both "Example.com" and "*.Example.com" become
        // "*.example.com". Without this step the second would end up with the prefix twice.
        if (domain.substr(0, domainPrefix.size()) == domainPrefix) domain.remove_prefix(domainPrefix.size());
        return Matcher::host(std::string(domainPrefix) + Unicode::lower(domain));
    }
    // Hosts are lower-cased because they are compared in lower case. The regular expressions below
    // keep their case, since lowering one could change its meaning: \D would become \d.
    case Kind::host: return Matcher::host(Unicode::lower(v));
    case Kind::urlRegex: return Matcher::urlRegex(validPattern(v));
    case Kind::hostRegex: return Matcher::hostRegex(validPattern(v));
    case Kind::pathPrefix: return Matcher::pathPrefix(v);
    case Kind::sourceApp: return Matcher::sourceApp(v);
    case Kind::sourceWindow: {
        auto window = Matcher::sourceWindow(validPattern(v));
        // A blank program means any program, so the window condition then stands alone. Otherwise
        // the program goes first, as the constructor expects when the rule is opened again.
        std::string a = trimBlanks(app);
        if (a.empty()) return window;
        return Matcher::all({Matcher::sourceApp(a), window});
    }
    // Only a DecodingError is turned into a DraftError; an exception of another type passes
    // through to the caller.
    case Kind::advanced: try { return Matcher::fromJSON(v);
        } catch (const DecodingError& error) {
            throw DraftError::invalidJSON(error.what());
        }
    }
    // Each case above returns or throws, so this is reached only when kind holds a number that is
    // no enumerator.
    throw DraftError::emptyValue();
}

Rule RuleDraft::rule(std::string id, const std::optional<Rule>& edited) const {
    std::string trimmedName = trimBlanks(name);
    if (trimmedName.empty()) throw DraftError::emptyName();

    // The return type is spelled out because the branches return a braced payload, from which a
    // lambda cannot deduce one.
    RuleActionKind actionKind = std::visit(
        [](const auto& payload) -> RuleActionKind {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, Action::OpenInApp>) {
                std::string desktopID = trimBlanks(payload.desktopID);
                if (desktopID.empty()) throw DraftError::emptyApp();
                return RuleActionKind::openInApp(std::move(desktopID));
            } else if constexpr (std::is_same_v<P, Action::Rewrite>) {
                // Only the first problem is reported, even when the rewrite has several; the next
                // one shows up once that is corrected.
                auto problems = payload.rewrite.problems();
                if (!problems.empty()) throw DraftError::invalidRewrite(problems.front());
                return {payload};
            } else {
                return {payload};
            }
        },
        action.value);

    Matcher match = matcher();
    // The form has no field for preferExistingTab, so it is carried over from the edited rule
    // here; without that, saving would silently reset it. A new rule starts with false.
    RuleAction ruleAction(std::move(actionKind), edited ? edited->action.preferExistingTab : false);
    ruleAction.newWindow = newWindow;
    ruleAction.background = background;
    return Rule(std::move(id), std::move(trimmedName), enabled, std::move(match), std::move(ruleAction), expiresAt);
}

}  // namespace qg

// Starting from the variant's index separates alternatives that carry the same data. Ignore mixes
// in nothing, so its hash is just its index, 4. Equal actions share index and payload, which keeps
// this consistent with operator==.
size_t std::hash<qg::RuleDraft::Action>::operator()(const qg::RuleDraft::Action& a) const noexcept {
    size_t seed = a.value.index();
    std::visit(
        [&](const auto& payload) {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, qg::RuleDraft::Action::Open>)
                qg::hashCombineValue(seed, payload.target);
            else if constexpr (std::is_same_v<P, qg::RuleDraft::Action::Prompt>)
                for (const auto& target : payload.targets) qg::hashCombineValue(seed, target);
            else if constexpr (std::is_same_v<P, qg::RuleDraft::Action::OpenInApp>)
                qg::hashCombineValue(seed, payload.desktopID);
            else if constexpr (std::is_same_v<P, qg::RuleDraft::Action::Rewrite>)
                qg::hashCombineValue(seed, payload.rewrite);
        },
        a.value);
    return seed;
}
