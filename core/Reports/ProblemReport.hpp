#pragma once

#include "Log/LogEntry.hpp"
#include "Rules/RuleSet.hpp"
#include "Settings/AppSettings.hpp"
#include "Support/Time.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The plain-text problem report the user sends, and the mailto link that carries it
// when no report service is used. Everything comes in as arguments; nothing is read.
namespace ProblemReport {

// The most log entries a report lists.
inline constexpr size_t linkLimit = 20;

// The running program and system.
struct Environment {
    std::string appVersion;    // "?" when unknown
    std::string build;         // "?" when unknown
    std::string os;            // the operating system's name and version, e.g. "Debian GNU/Linux 12 (bookworm)"
    std::string architecture;  // the processor architecture of the build
    bool isDefaultBrowser = false;
    std::vector<std::string> browsers;  // display names in catalog order, hidden ones included
    int64_t ruleCount = 0;
    // Names of rules that test the source window's title: they may carry a window's
    // label, so the links block never shows them.
    std::vector<std::string> windowRuleNames;
};

// The names of the rules whose condition tests the source window anywhere.
std::vector<std::string> windowRuleNames(const RuleSet& rules);

// The report: fixed header lines, the settings that are on or off, then the links
// block ("Links: not included." when `entries` is none). Entries are listed in the
// order given, at most `linkLimit`; window titles, and rule names and labels that
// name windows, are left out. Ends with one line feed.
std::string text(const Environment& environment, const AppSettings& settings,
                 const std::optional<std::vector<LogEntry>>& entries, Timestamp now);

// A "mailto:" link to `to` with the subject and a body made of `intro`, a blank line,
// "---" and `report`; a body longer than `maxBody` characters is cut there and
// followed by "…" and `truncatedNote` on lines of their own. Blanks are written %20,
// "+" as %2B. Nothing when the address is empty.
std::optional<std::string> mailto(const std::string& to, const std::string& subject, const std::string& intro,
                                  const std::string& report, const std::string& truncatedNote, size_t maxBody);

// The first `count` user-perceived characters of the text (all of it when shorter);
// `cut` tells whether anything was left out.
std::string firstCharacters(const std::string& text, size_t count, bool* cut = nullptr);

}  // namespace ProblemReport
}  // namespace qg
