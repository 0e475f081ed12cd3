/*
 * Checks what scripts pass in and turns it into links and targets, throwing ActionError with a
 * user-readable text on refusal. Text goes through the length check, then lenient parsing, then a
 * test of the scheme. Targets are decoded from their id instead.
 */
#include "Actions/ScriptActions.hpp"

#include "LinkPrep/TrackingParameters.hpp"
#include "Support/L10n.hpp"
#include "Support/Unicode.hpp"

namespace qg {

std::string ActionFailures::text(ActionFailure failure) {
    switch (failure) {
    case ActionFailure::notReady: return L10n::tr("QuillGate is still starting. Try again.");
    case ActionFailure::notAWebLink: return L10n::tr("Not a web link (http or https).");
    case ActionFailure::tooLong: return L10n::tr("The link is longer than 131,071 bytes.");
    case ActionFailure::unknownBrowser: return L10n::tr("This browser or profile is no longer available.");
    }
    return {};
}

namespace {
// The limit itself is allowed: 131,071 bytes pass, 131,072 throw. Bytes count, not characters.
void checkLength(std::string_view text) {
    if (text.size() > ScriptActions::maxLinkBytes) throw ActionError(ActionFailure::tooLong);
}

bool isWeb(const URL& url) {
    // A link without a scheme compares as empty text and is refused; lower-casing lets "HTTPS"
    // through.
    const std::string scheme = Unicode::asciiLower(url.scheme().value_or(""));
    return scheme == "http" || scheme == "https";
}
}  // namespace

std::vector<URL> ScriptActions::webLinks(const std::vector<std::string>& texts) {
    // A separate pass, so one overlong text refuses the whole list even when valid links precede
    // it.
    for (const auto& text : texts) checkLength(text);
    std::vector<URL> out;
    for (const auto& text : texts)
        if (auto url = URL::parseLenient(text); url && isWeb(*url)) out.push_back(std::move(*url));
    if (out.empty()) throw ActionError(ActionFailure::notAWebLink);
    return out;
}

URL ScriptActions::webLink(std::string_view text) {
    checkLength(text);
    auto url = URL::parseLenient(text);
    if (!url || !isWeb(*url)) throw ActionError(ActionFailure::notAWebLink);
    return *url;
}

BrowserTarget ScriptActions::target(std::string_view id, bool privateWindow) {
    auto target = TargetEntities::target(id);
    if (!target) throw ActionError(ActionFailure::unknownBrowser);
    // Only ever switches private mode on, so a false argument leaves the id's own choice alone.
    if (privateWindow) target->privateMode = true;
    return *target;
}

std::string ScriptActions::removeTracking(std::string_view text) {
    checkLength(text);
    auto url = URL::parseLenient(text);
    // Wider than isWeb: a link with any scheme is accepted here.
    if (!url || !url->scheme()) throw ActionError(ActionFailure::notAWebLink);
    return TrackingParameters::clean(*url).url.absoluteString();
}

}  // namespace qg
