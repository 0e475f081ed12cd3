/*
 * Builds the plain-text problem report and the mailto link that can carry it. text writes the
 * environment and settings first, then the log entries, whose source, reason and trace lines pass
 * through redacted. That step depends on the caller having filled Environment::windowRuleNames,
 * for which windowRuleNames collects the names from the rule set. mailto shortens its body with
 * firstCharacters before encoding it.
 */
#include "Reports/ProblemReport.hpp"

#include "Log/DecisionStatus.hpp"
#include "Model/AppIdentity.hpp"
#include "Model/OpenIn.hpp"
#include "Model/URL.hpp"
#include "Rules/WindowTitle.hpp"
#include "Support/L10n.hpp"
#include "Support/Overloads.hpp"
#include "Support/Unicode.hpp"

#include <algorithm>
#include <variant>

namespace qg::ProblemReport {

namespace {

constexpr const char* windowText = "(window)";
constexpr const char* windowRuleText = "(rule for a window)";

const char* onOff(bool value) { return value ? "on" : "off"; }

// Walks the condition tree: All and Any count as soon as one member does, and Not counts when its
// member does, since a negated window test still concerns a window. The visitor has no catch-all,
// so a new matcher kind does not compile until it is sorted into one of these cases.
bool testsWindow(const Matcher& matcher) {
    using M = Matcher;
    return std::visit(Overloads{
                          [](const M::SourceWindow&) { return true; },
                          [](const OneOf<M::All, M::Any> auto& m) {
                              return std::any_of(m.members.begin(), m.members.end(), testsWindow);
                          },
                          [](const M::Not& m) { return testsWindow(m.member()); },
                          [](const OneOf<M::Host, M::HostRegex, M::PathPrefix, M::URLRegex, M::Scheme, M::Query,
                                         M::SourceApp, M::Network, M::Time> auto&) { return false; },
                      },
                      matcher.value);
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    // An empty search text is found at every position, so the loop below would keep inserting and
    // never end.
    if (what.empty()) return;
    // The search goes on behind the inserted text. A window titled "window" turns into "(window)",
    // which contains the title again and would otherwise be replaced forever.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Rule names made from a window ("Links from App · label → target", in English and
// in the current language) keep their frame and lose the window's part.
void redactWindowRuleNames(std::string& line) {
    // "Links from Firefox · Inbox → Work" has the prefix "Links from " and the middle " → ", so it
    // becomes "Links from (window) → Work". When both patterns are the same, the second pass just
    // replaces "(window)" with itself.
    for (const std::string& pattern : {std::string("Links from %@ → %@"), L10n::tr("Links from %@ → %@")}) {
        const size_t first = pattern.find("%@");
        const size_t second = first == std::string::npos ? std::string::npos : pattern.find("%@", first + 2);
        // A translation without two placeholders gives no frame to search for and is passed over.
        if (second == std::string::npos) continue;
        const std::string prefix = pattern.substr(0, first);
        const std::string middle = pattern.substr(first + 2, second - first - 2);
        // An empty prefix would match at every position, and an empty middle would end the
        // window's part before it began.
        if (prefix.empty() || middle.empty()) continue;
        // Goes on one byte after the last match, so a line with several such names has each of
        // them handled.
        for (size_t at = line.find(prefix); at != std::string::npos; at = line.find(prefix, at + 1)) {
            const size_t start = at + prefix.size();
            const size_t end = line.find(middle, start);
            // With no middle after this prefix, there can be none after a later one either.
            if (end == std::string::npos) break;
            line.replace(start, end - start, windowText);
        }
    }
}

// A line of an entry with everything that may name one of the user's windows taken out.
std::string redacted(std::string line, const LogEntry& entry, const Environment& environment) {
    // Whole rule names go first, while they still stand in the line as the rule set spells them.
    // Replacing a window's label earlier could change part of a name, and the name would then no
    // longer be found.
    for (const auto& name : environment.windowRuleNames) replaceAll(line, name, windowRuleText);
    redactWindowRuleNames(line);
    if (entry.sourceWindow) {
        if (auto derived = WindowTitle::derive(*entry.sourceWindow, entry.sourceApp))
            replaceAll(line, derived->label, windowText);
        replaceAll(line, *entry.sourceWindow, windowText);
    }
    return line;
}

}  // namespace

// redacted replaces the names in the order returned here. With "Work" and "Work mail", starting
// with the shorter one would leave " mail" behind in the line. Rules without a name are skipped,
// as there is nothing to search for.
std::vector<std::string> windowRuleNames(const RuleSet& rules) {
    std::vector<std::string> names;
    for (const auto& rule : rules.rules)
        if (!rule.name.empty() && testsWindow(rule.match)) names.push_back(rule.name);
    // Longer names first, so a name inside another one does not break it.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return names;
}

std::string text(const Environment& environment, const AppSettings& settings,
                 const std::optional<std::vector<LogEntry>>& entries, Timestamp now) {
    std::vector<std::string> lines;
    lines.push_back("QuillGate problem report");
    lines.push_back("Created: " + Time::iso8601(now, "UTC"));
    lines.push_back("");
    lines.push_back("QuillGate " + environment.appVersion + " (" + environment.build + "), " + environment.os + ", " +
                    environment.architecture);
    lines.push_back(std::string("Default browser: ") + (environment.isDefaultBrowser ? "yes" : "no"));
    std::string browsers;
    for (const auto& name : environment.browsers) browsers += (browsers.empty() ? "" : ", ") + name;
    lines.push_back("Browsers: " + browsers);
    lines.push_back("Rules: " + std::to_string(environment.ruleCount));
    lines.push_back("");
    lines.push_back("Settings:");
    const AppSettings& s = settings;
    lines.push_back(std::string("  always ask ") + onOff(s.alwaysAsk) + ", dry run " + onOff(s.dryRun) + ", history " +
                    onOff(s.keepHistory));
    lines.push_back(std::string("  signals: sessions ") + onOff(s.useSessions) + ", history " + onOff(s.useHistory) +
                    ", context " + onOff(s.useContext) + ", source window " + onOff(s.useSourceWindow));
    lines.push_back(std::string("  links: safety ") + onOff(s.checkLinkSafety) + ", strip tracking " +
                    onOff(s.stripTracking) + ", unwrap " + onOff(s.unwrapRedirects) + ", expand short links " +
                    onOff(s.expandShortLinks) + ", force https " + onOff(s.forceHTTPS) + ", app links " +
                    onOff(s.appLinks));
    lines.push_back("  open in " + std::string(OpenIns::text(s.openIn)) + ", background " + onOff(s.openInBackground) +
                    ", picker at cursor " + onOff(s.pickerAtCursor) + ", no picker when locked " +
                    onOff(s.noPickerWhenLocked));
    lines.push_back("");

    // No list and an empty list differ: the first says that links are not included, the second
    // gives "Last 0 links" with nothing below it.
    if (!entries) {
        lines.push_back("Links: not included.");
    } else {
        // Entries are taken from the front, so 35 entries give the first 20. They are the latest
        // ones if the caller passes the newest first.
        const size_t count = std::min(entries->size(), linkLimit);
        lines.push_back("Last " + std::to_string(count) + " links (window titles left out):");
        for (size_t i = 0; i < count; ++i) {
            const LogEntry& entry = (*entries)[i];
            lines.push_back("- " + Time::iso8601(entry.receivedAt, "UTC") + " " +
                            std::string(DecisionStatuses::text(entry.status)) + " " + entry.url.absoluteString());
            // The source as rules name it: a program's desktop id.
            std::string from = "    from " + (entry.sourceApp ? AppIdentity::toDesktopID(*entry.sourceApp) : "-") +
                               " -> " + (entry.target ? entry.target->description() : std::string("-"));
            // The reason is added before the line is redacted, so a window rule's name inside it
            // is replaced as well.
            if (entry.reason) from += " (" + *entry.reason + ")";
            lines.push_back(redacted(std::move(from), entry, environment));
            for (const auto& trace : entry.trace) {
                // A trace line that begins this way is dropped whole instead of being redacted.
                // rfind from position 0 tests just the start of the line.
                if (trace.rfind("[source] window", 0) == 0) continue;
                lines.push_back("    " + redacted(trace, entry, environment));
            }
        }
    }

    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

std::string firstCharacters(const std::string& text, size_t count, bool* cut) {
    // Set before the early returns, so the caller gets a defined value on every path.
    if (cut) *cut = false;
    // Fewer bytes than the count: fewer characters too.
    if (text.size() <= count) return text;
    // Splitting into graphemes keeps a letter and its combining marks together, and the cut cannot
    // fall inside a UTF-8 sequence.
    const auto characters = Unicode::graphemes(text);
    // More bytes than the count do not mean more characters: "é" takes at least two bytes but
    // passes here with a count of 1.
    if (characters.size() <= count) return text;
    if (cut) *cut = true;
    std::string out;
    for (size_t i = 0; i < count; ++i) out += characters[i];
    return out;
}

std::optional<std::string> mailto(const std::string& to, const std::string& subject, const std::string& intro,
                                  const std::string& report, const std::string& truncatedNote, size_t maxBody) {
    if (to.empty()) return std::nullopt;
    std::string body = intro + "\n\n---\n" + report;
    bool cut = false;
    // The limit covers the intro and the separator too, and it counts characters before encoding.
    // The finished link can therefore be much longer than maxBody, and the note comes on top of
    // the limit.
    std::string kept = firstCharacters(body, maxBody, &cut);
    if (cut) body = kept + "\n…\n" + truncatedNote;
    // Query items encode everything but the unreserved characters and a few marks;
    // "+" is always encoded, so no mail program reads it as a blank.
    return "mailto:" + Percent::encode(to, "@!$'()*,;:") +
           "?subject=" + Percent::encode(subject, Percent::queryItemKeep) +
           "&body=" + Percent::encode(body, Percent::queryItemKeep);
}

}  // namespace qg::ProblemReport
