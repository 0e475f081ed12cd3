#include "LinkPrep/LinkPreparation.hpp"

#include "LinkPrep/ForceHTTPS.hpp"
#include "LinkPrep/RedirectUnwrapper.hpp"
#include "LinkPrep/ShortLinks.hpp"
#include "LinkPrep/URLRewriter.hpp"
#include "Rules/CompiledRuleSet.hpp"
#include "Settings/AppSettings.hpp"

namespace qg::LinkPreparation {

namespace {

constexpr std::string_view arrow = " \u2192 ";

void unwrapInto(Result& result) {
    auto unwrapped = RedirectUnwrapper::unwrap(result.url);
    if (unwrapped.steps.empty()) return;
    std::string line = "[unwrap] ";
    for (size_t i = 0; i < unwrapped.steps.size(); ++i) {
        if (i) line += arrow;
        line += unwrapped.steps[i];
    }
    line += ": " + unwrapped.url.absoluteString();
    result.trace.push_back(std::move(line));
    result.url = unwrapped.url;
}

}  // namespace

Result prepare(const LinkRequest& request, const RoutingContext& context, const AppSettings& settings,
               const CompiledRuleSet& rules, const ShortLinkExpanding* expander) {
    Result result{request.url, std::nullopt, {}};

    if (settings.unwrapRedirects) unwrapInto(result);

    if (settings.expandShortLinks && ShortLinks::isShortener(result.url)) {
        if (!expander) {
            result.trace.push_back("[expand] short link not expanded here (no network)");
        } else {
            auto expansion = expander->expand(result.url);
            if (expansion.url == result.url) {
                result.trace.push_back("[expand] " + result.url.absoluteString() + " not expanded: " +
                                       expansion.failure.value_or("no redirect") + "; routing the short link");
            } else {
                result.trace.push_back("[expand] " + result.url.absoluteString() + std::string(arrow) +
                                       expansion.url.absoluteString() + " (" + std::to_string(expansion.hops.size()) +
                                       " request(s))");
                result.expandedFrom = result.url;
                result.url = expansion.url;
                if (settings.unwrapRedirects) unwrapInto(result);
            }
        }
    }

    LinkRequest current = request;
    current.url = result.url;
    auto rewritten = URLRewriter::apply(rules, current, context);
    for (const auto& step : rewritten.steps) result.trace.push_back("[rewrite] " + step);
    result.url = rewritten.url;

    if (settings.forceHTTPS) {
        if (auto upgraded = ForceHTTPS::upgrade(result.url, settings.forceHTTPSExceptions)) {
            result.url = *upgraded;
            result.trace.push_back("[https] upgraded to " + upgraded->absoluteString());
        }
    }
    return result;
}

}  // namespace qg::LinkPreparation
