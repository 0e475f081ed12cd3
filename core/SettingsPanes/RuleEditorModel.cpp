/*
 * Holds the draft of a rule and derives from it what the form shows. The condition kind selects
 * the hints and sample fields, and the action variant decides which action controls have something
 * to show. The setters here replace the action as a whole, so a pointer from openTarget must not
 * be used after one of them has run. Browser rows and targets are read from the host on each call.
 * sampleVerdict tries the draft without saving it, while save hands it to the callback and keeps
 * the text of a failure.
 */
#include "SettingsPanes/RuleEditorModel.hpp"

#include "Catalog/TargetLabel.hpp"
#include "Model/LinkRequest.hpp"
#include "Model/RoutingContext.hpp"
#include "Rules/RememberDuration.hpp"
#include "Rules/RuleEvaluator.hpp"
#include "SettingsPanes/FormText.hpp"
#include "Support/L10n.hpp"

namespace qg {

namespace {
// Domains reserved for examples: the first in titles, the second as the sample link.
constexpr const char* sampleDomain = "example.com";
constexpr const char* sampleLink = "https://example.net/";
}  // namespace

// The host is held by reference and must outlive the model. The draft is the model's own, so edits
// reach the stored rules only through the save callback.
RuleEditorModel::RuleEditorModel(const SettingsHost& host, std::string title, RuleDraft draft,
                                 std::function<void(const RuleDraft&)> save)
    : host_(host), title_(std::move(title)), draft_(std::move(draft)), save_(std::move(save)) {}

std::string RuleEditorModel::placeholder() const {
    using Kind = RuleDraft::Kind;
    switch (draft_.kind) {
    case Kind::domain: return sampleDomain;
    case Kind::host: return L10n::tr("app.example.com or *.example.com");
    case Kind::urlRegex: return "^https?://app\\.example\\.com/group/";
    case Kind::hostRegex: return "^(dev|staging)\\.";
    case Kind::pathPrefix: return "/admin";
    case Kind::sourceApp: return "thunderbird";
    case Kind::sourceWindow: return "(?:^|[|)]\\s*)Acme - Discord$";
    case Kind::advanced: return {};
    }
    // Reached only if the kind holds a value outside the enumerators, since each case above
    // returns.
    return {};
}

std::string RuleEditorModel::help() const {
    using Kind = RuleDraft::Kind;
    switch (draft_.kind) {
    case Kind::domain: return L10n::tr("Matches the domain and every subdomain.");
    case Kind::host: return L10n::tr("Matches this host name only; * is a wildcard.");
    case Kind::urlRegex:
        return L10n::tr("Regular expression searched in the full URL (case-insensitive). Anchor with ^ and $.");
    case Kind::hostRegex: return L10n::tr("Regular expression searched in the host name.");
    case Kind::pathPrefix: return L10n::tr("The URL path starts with this text, on any host.");
    case Kind::sourceApp: return L10n::tr("The link was clicked in this app.");
    case Kind::sourceWindow:
        return L10n::tr(
            "Regular expression searched in the title of the window the link was clicked in "
            "(case-insensitive), e.g. a Discord server, a Slack workspace or a Mail account. Needs "
            "\u201CWindow you clicked in\u201D in Signals.");
    case Kind::advanced:
        // The JSON is passed as an argument for %@, which keeps its syntax out of the text to be
        // translated.
        return L10n::tr("Any matcher, combined with all / any / not, e.g. %@",
                        {std::string(R"({"all":[{"host":"*.example.com"},{"sourceApp":"slack"}]})")});
    }
    return {};
}

std::vector<RuleEditorModel::ActionChoice> RuleEditorModel::actionChoices() const {
    std::vector<ActionChoice> choices{ActionChoice::open, ActionChoice::app, ActionChoice::ignore,
                                      ActionChoice::rewrite};
    // A prompt cannot be chosen from here, as setActionChoice ignores it. The entry exists so that
    // the picker can show the action of such a rule, and it is gone once another action is chosen.
    if (actionChoice() == ActionChoice::prompt) choices.push_back(ActionChoice::prompt);
    return choices;
}

std::string RuleEditorModel::title(ActionChoice choice) {
    switch (choice) {
    case ActionChoice::open: return L10n::tr("Open in a browser");
    case ActionChoice::app: return L10n::tr("Open in another app");
    case ActionChoice::ignore: return L10n::tr("Do nothing");
    case ActionChoice::rewrite: return L10n::tr("Rewrite the URL, then route it");
    case ActionChoice::prompt: return L10n::tr("Ask among a list (edit in rules.json)");
    }
    return {};
}

RuleEditorModel::ActionChoice RuleEditorModel::actionChoice() const {
    using A = RuleDraft::Action;
    const auto& v = draft_.action.value;
    if (std::holds_alternative<A::Open>(v)) return ActionChoice::open;
    if (std::holds_alternative<A::Prompt>(v)) return ActionChoice::prompt;
    if (std::holds_alternative<A::OpenInApp>(v)) return ActionChoice::app;
    if (std::holds_alternative<A::Rewrite>(v)) return ActionChoice::rewrite;
    // Ignore is what remains after the four tests, so a new action alternative would be shown as
    // ignore until it is tested above.
    return ActionChoice::ignore;
}

void RuleEditorModel::setActionChoice(ActionChoice choice) {
    using A = RuleDraft::Action;
    const auto current = actionChoice();
    switch (choice) {
    case ActionChoice::open: {
        // Choosing open again keeps the target and its private flag.
        if (current == ActionChoice::open) return;
        // An open action needs a target, so the first in the settings' order is preset. With an
        // empty catalog there is none to take and the action becomes ignore.
        const auto targets = host_.settings().orderedTargets(host_.catalog().allTargets());
        if (targets.empty())
            draft_.action = {A::Ignore{}};
        else
            draft_.action = {A::Open{targets.front()}};
        return;
    }
    case ActionChoice::ignore: draft_.action = {A::Ignore{}}; return;
    case ActionChoice::app: draft_.action = {A::OpenInApp{}}; return;
    case ActionChoice::prompt: return;
    case ActionChoice::rewrite:
        // The texts of an existing rewrite are kept. Coming from another action, the form starts
        // with an empty host rewrite.
        if (current != ActionChoice::rewrite) draft_.action = {A::Rewrite{URLRewrite::host({})}};
        return;
    }
}

const BrowserTarget* RuleEditorModel::openTarget() const {
    // The pointer leads into the draft's action, so it is valid only until that action is
    // replaced. It is null for every action but open.
    auto* open = std::get_if<RuleDraft::Action::Open>(&draft_.action.value);
    return open ? &open->target : nullptr;
}

std::vector<RuleEditorModel::BrowserRow> RuleEditorModel::browserRows() const {
    const auto& catalog = host_.catalog();
    std::vector<BrowserRow> rows;
    for (const auto& target : catalog.allTargets()) {
        std::string label = TargetLabel::text(target, catalog);
        // Accounts are added only when the target has a profile in the catalog and that profile
        // has an accounts text.
        if (const auto* profile = catalog.profile(target))
            if (auto accounts = profile->accountsText()) label += " \u2014 " + *accounts;
        rows.push_back({target, std::move(label)});
    }
    return rows;
}

std::optional<size_t> RuleEditorModel::selectedBrowserRow() const {
    const auto* target = openTarget();
    if (!target) return std::nullopt;
    BrowserTarget plain = *target;
    // Rows carry no private flag, so it is cleared on a copy before comparing. Otherwise a private
    // target would match no row.
    plain.privateMode = false;
    const auto rows = browserRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].target == plain) return i;
    // The target may name a browser or profile that the catalog no longer lists. No row is then
    // selected, and the draft keeps the target.
    return std::nullopt;
}

void RuleEditorModel::chooseBrowserRow(size_t row) {
    const auto rows = browserRows();
    // The rows are built afresh, so the index is checked against the catalog as it is now. An
    // index past the end changes nothing.
    if (row >= rows.size()) return;
    BrowserTarget target = rows[row].target;
    const auto* current = openTarget();
    // The flag survives only if the old target was private and the new browser can open privately.
    // From an action other than open it starts off.
    target.privateMode = current && current->privateMode && host_.catalog().canOpenPrivately(target.browser);
    // Renaming has to come before the assignment below, because current points into the action
    // which that assignment replaces.
    if (current) renameAfterTarget(*current, target);
    draft_.action = {RuleDraft::Action::Open{std::move(target)}};
}

void RuleEditorModel::renameAfterTarget(const BrowserTarget& before, const BrowserTarget& after) {
    // A name made from a picker's choice ends in its browser ("Always open example.com in
    // Firefox", "Links from … → Firefox"): it follows the new one. A name the user wrote
    // stays as it is.
    const auto& catalog = host_.catalog();
    // The old target is looked for under its catalog label and under its own description, each
    // after " in " or an arrow. With Firefox as the old label and Chromium as the new one, "Always
    // open example.com in Firefox" ends in " in Firefox", so the last 7 bytes are replaced and the
    // name ends in " in Chromium". A name that consists of the ending alone is left as it is.
    for (const std::string& old : {TargetLabel::text(before, catalog), before.description()}) {
        for (const std::string_view joint : {" in ", " \u2192 "}) {
            const std::string ending = std::string(joint) + old;
            if (old.empty() || draft_.name.size() <= ending.size() ||
                draft_.name.compare(draft_.name.size() - ending.size(), ending.size(), ending) != 0)
                continue;
            // Only the label is replaced, so the joint stays as written. Returning at once keeps
            // the new name from being matched and changed a second time.
            draft_.name.replace(draft_.name.size() - old.size(), old.size(), TargetLabel::text(after, catalog));
            return;
        }
    }
}

bool RuleEditorModel::showsPrivateToggle() const {
    const auto* target = openTarget();
    return target && host_.catalog().canOpenPrivately(target->browser);
}

bool RuleEditorModel::privateWindow() const {
    const auto* target = openTarget();
    return target && target->privateMode;
}

void RuleEditorModel::setPrivateWindow(bool on) {
    const auto* target = openTarget();
    if (!target) return;
    // The target is copied first, since it lives in the action that is about to be replaced.
    BrowserTarget changed = *target;
    changed.privateMode = on;
    draft_.action = {RuleDraft::Action::Open{std::move(changed)}};
}

URLRewrite RuleEditorModel::rewrite() const {
    auto* rewrite = std::get_if<RuleDraft::Action::Rewrite>(&draft_.action.value);
    // For any other action an empty host rewrite is returned, so the caller always has a value to
    // show. The draft itself is not changed by reading.
    return rewrite ? rewrite->rewrite : URLRewrite::host({});
}

void RuleEditorModel::setRewrite(URLRewrite rewrite) {
    draft_.action = {RuleDraft::Action::Rewrite{std::move(rewrite)}};
}

bool RuleEditorModel::showsNewWindow() const { return actionChoice() == ActionChoice::open; }

// A rule's background option is kept in rules.json but not offered here.
bool RuleEditorModel::showsBackground() const { return false; }

std::string RuleEditorModel::optionTitle(const std::optional<bool>& choice) {
    if (!choice) return L10n::tr("Default (Settings \u203A Integration)");
    return *choice ? L10n::tr("Yes") : L10n::tr("No");
}

void RuleEditorModel::setTemporary(bool on) {
    if (!on) {
        draft_.expiresAt.reset();
        return;
    }
    // Takes the second of the built-in durations, not of the list the user can edit, so the order
    // of RememberDuration::defaults matters here. The expiry is fixed when the switch is turned on
    // and does not move on until the user saves.
    draft_.expiresAt = RememberDuration::defaults()[1].expiry(host_.now(), host_.calendar());
}

bool RuleEditorModel::showsSampleSource() const {
    using Kind = RuleDraft::Kind;
    return draft_.kind == Kind::sourceWindow || draft_.kind == Kind::sourceApp || draft_.kind == Kind::advanced;
}

std::optional<std::string> RuleEditorModel::sampleVerdict() const {
    const std::string link = FormText::trimBlanks(sample);
    const std::string app = FormText::trimBlanks(sampleApp);
    const std::string window = FormText::trimBlanks(sampleWindow);
    std::string text = link;
    if (link.empty()) {
        // With all three fields blank there is nothing to judge, so no verdict is shown.
        if (app.empty() && window.empty()) return std::nullopt;
        // A source application or window alone is enough to try a rule on where the link came
        // from. The request still needs a URL, so the sample link takes its place.
        text = sampleLink;
    }
    const auto url = URL::parse(text);
    if (!url || !url->scheme()) return L10n::tr("Not a full URL.");
    const Timestamp now = host_.now();
    // A blank source field is passed as absent, not as an empty text.
    LinkRequest request{*url, app.empty() ? std::nullopt : std::optional(app),
                        window.empty() ? std::nullopt : std::optional(window), now};
    std::optional<Matcher> matcher;
    try {
        // A draft that cannot be turned into a matcher throws, and the reason becomes the verdict.
        // The optional lets the matcher be assigned inside the try block and used after it.
        matcher = draft_.matcher();
    } catch (const RuleDraft::DraftError& error) {
        return std::string(FormText::warning) + error.what();
    }
    // Only the time and the calendar are filled in, and the rest of the context keeps its
    // defaults. The time is the one given to the request, so both describe the same moment.
    RoutingContext context;
    context.now = now;
    context.calendar = host_.calendar();
    return RuleEvaluator::matches(*matcher, request, context) ? L10n::tr("\u2713 This rule matches.")
                                                              : L10n::tr("\u2717 No match.");
}

bool RuleEditorModel::save() {
    try {
        // Any standard exception counts as a refusal, not only DraftError. The draft stays as it
        // was, so the user can correct it and save again.
        save_(draft_);
    } catch (const std::exception& error) {
        error_ = error.what();
        return false;
    }
    return true;
}

}  // namespace qg
