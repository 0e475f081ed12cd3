/*
 * Turns typed text into a link request and a routing decision into lines of output. The caller
 * takes a Run from start, has it decided, and passes the result to finish with the same
 * generation. Two counters connect the steps: started_ numbers the inputs and shown_ holds the
 * number of the input whose output is on display.
 */
#include "SettingsPanes/RuleTester.hpp"

#include "Catalog/TargetLabel.hpp"
#include "SettingsPanes/FormText.hpp"
#include "Support/L10n.hpp"

namespace qg {

namespace {
std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

std::string targetText(const RouteTarget& target, const BrowserCatalog& catalog) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            // The branches are chosen at compile time for each alternative, so a field such as
            // desktopID need exist only in the types that use it. What is left falls through to
            // ignore.
            if constexpr (std::is_same_v<V, RouteTarget::Open>) return TargetLabel::text(v.target, catalog);
            if constexpr (std::is_same_v<V, RouteTarget::OpenInApp>) return L10n::tr("open in app %@", {v.desktopID});
            if constexpr (std::is_same_v<V, RouteTarget::OpenLink>)
                return L10n::tr("open %@ in app %@", {v.url.absoluteString(), v.desktopID});
            return L10n::tr("ignore");
        },
        target.value);
}
}  // namespace

std::optional<RuleTester::Run> RuleTester::start(const std::string& link, const std::string& source,
                                                 const std::string& window, Timestamp now) {
    // The number is taken before the link is checked, so an invalid input also counts as newer
    // than the runs before it.
    const uint64_t generation = ++started_;
    const auto url = URL::parse(FormText::trimBlanks(link));
    if (!url || !url->scheme()) {
        // If run 1 is still under way when input 2 is invalid, shown_ becomes 2 and the later
        // finish for 1 is refused.
        shown_ = generation;
        output_ = {L10n::tr("Enter a full URL, e.g. https://example.com/page")};
        return std::nullopt;
    }
    return Run{generation,
               LinkRequest{*url, nonEmpty(FormText::trimBlanks(source)), nonEmpty(FormText::trimBlanks(window)), now}};
}

bool RuleTester::finish(uint64_t generation, const Decision& decision, const BrowserCatalog& catalog) {
    // Run 2 may still be shown while 3 is under way. Once 3 is shown, 2 is refused, and so is a
    // second finish for 3.
    if (generation <= shown_) return false;
    shown_ = generation;
    output_ = lines(decision, catalog);
    return true;
}

std::vector<std::string> RuleTester::lines(const Decision& decision, const BrowserCatalog& catalog) {
    std::vector<std::string> out;
    for (const auto& entry : decision.trace) out.push_back(entry.line());
    // A decision that is neither a route nor a question yields its trace lines alone.
    if (const auto* route = decision.outcome.asRoute()) {
        out.push_back(L10n::tr("\u2192 %@ because %@", {targetText(route->target, catalog), route->reason.detail}));
    } else if (const auto* ask = decision.outcome.asAsk()) {
        std::string labels;
        for (const auto& candidate : ask->candidates) {
            if (!labels.empty()) labels += ", ";
            labels += TargetLabel::text(candidate.target, catalog);
        }
        out.push_back(L10n::tr("\u2192 picker: %@", {labels}));
    }
    return out;
}

}  // namespace qg
