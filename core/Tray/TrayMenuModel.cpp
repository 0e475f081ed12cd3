#include "Tray/TrayMenuModel.hpp"

#include "Catalog/TargetLabel.hpp"
#include "Domain/Punycode.hpp"
#include "Log/DecisionStatus.hpp"
#include "Model/KeyNames.hpp"
#include "Support/L10n.hpp"
#include "Support/UnicodeText.hpp"

namespace qg::TrayMenuModel {

namespace {

MenuItem action(std::string title, MenuAction what, std::string shortcut = {}) {
    MenuItem item;
    item.title = std::move(title);
    item.action = what;
    item.shortcut = std::move(shortcut);
    return item;
}

MenuItem text(std::string title) {
    MenuItem item;
    item.kind = MenuItem::Kind::text;
    item.title = std::move(title);
    item.enabled = false;
    return item;
}

MenuItem separator() {
    MenuItem item;
    item.kind = MenuItem::Kind::separator;
    return item;
}

MenuItem submenu(std::string title, std::vector<MenuItem> children) {
    MenuItem item;
    item.kind = MenuItem::Kind::submenu;
    item.title = std::move(title);
    item.enabled = !children.empty();
    item.children = std::move(children);
    return item;
}

std::string launcherHotKey() { return KeyNames::held(ModifierKeys::option() | ModifierKeys::command()) + "+L"; }

MenuItem openBrowser(const Inputs& inputs) {
    const auto targets = inputs.settings.orderedTargets(inputs.catalog.allTargets());
    std::vector<MenuItem> children;
    std::vector<MenuItem> privates;
    for (const auto& target : targets) {
        MenuItem item = action(targetTitle(target, inputs.catalog), MenuAction::openBrowser);
        item.target = target;
        children.push_back(item);
        if (inputs.catalog.canOpenPrivately(target.browser)) {
            item.target->privateMode = true;
            privates.push_back(item);
        }
    }
    if (!privates.empty()) {
        children.push_back(separator());
        children.push_back(submenu(L10n::tr("Private Window"), std::move(privates)));
    }
    return submenu(L10n::tr("Open Browser"), std::move(children));
}

std::vector<MenuItem> entryItems(const LogEntry& entry) {
    std::vector<MenuItem> items;
    for (auto [title, what] :
         {std::pair{"Open", MenuAction::openEntry}, std::pair{"Open in Another Browser…", MenuAction::reopenElsewhere},
          std::pair{"Copy Link", MenuAction::copyLink}}) {
        MenuItem item = action(L10n::tr(title), what);
        item.entry = entry;
        items.push_back(std::move(item));
    }
    return items;
}

MenuItem recentLink(const LogEntry& entry, const Inputs& inputs) {
    std::vector<MenuItem> children;
    const bool byRule = entry.wasDecidedByRule();
    if (byRule) {
        if (auto rule = entry.decidingRule(inputs.rules)) {
            children.push_back(text(L10n::tr("Opened by the rule \u201C%@\u201D", {rule->name})));
            MenuItem edit = action(L10n::tr("Edit Rule…"), MenuAction::editRule);
            edit.rule = rule;
            children.push_back(std::move(edit));
            MenuItem remove = action(L10n::tr("Delete Rule \u201C%@\u201D…", {rule->name}), MenuAction::deleteRule);
            remove.rule = rule;
            remove.destructive = true;
            children.push_back(std::move(remove));
        } else {
            children.push_back(text(L10n::tr("Opened by a rule that no longer exists")));
        }
        children.push_back(separator());
    }
    for (auto& item : entryItems(entry)) children.push_back(std::move(item));
    MenuItem item = submenu(recentTitle(entry, inputs), std::move(children));
    if (byRule) item.symbol = "bookmark.fill";
    return item;
}

std::vector<MenuItem> history(const Inputs& inputs) {
    if (!inputs.settings.keepHistory) return {text(L10n::tr("History is off"))};
    std::vector<MenuItem> items;
    if (inputs.recent.empty()) {
        items.push_back(text(L10n::tr("No links yet")));
    } else {
        items.push_back(text(L10n::tr("Recent Links — click to open elsewhere")));
        for (const auto& entry : inputs.recent) items.push_back(recentLink(entry, inputs));
    }
    MenuItem clear = action(L10n::tr("Clear QuillGate History…"), MenuAction::clearHistory);
    clear.enabled = !inputs.logIsEmpty;
    items.push_back(std::move(clear));
    return items;
}

}  // namespace

std::string cut(const std::string& text, size_t limit) {
    const std::u32string scalars = UnicodeText::scalars(text);
    if (scalars.size() <= limit || limit == 0) return text;
    return UnicodeText::utf8(std::u32string_view(scalars).substr(0, limit - 1)) + "…";
}

namespace {

// Where the link leads: its host, in the ASCII form for a name with other letters (a
// look-alike shows what it is) with its Unicode form beside it, and its path, which
// tells links to one host apart; a link without a host (a file) as written.
std::string destination(const URL& url) {
    const std::string host = url.host().value_or("");
    if (host.empty()) return url.absoluteString();
    std::string path = url.rawPath();
    if (path == "/") path.clear();
    return Punycode::bothForms(host, path);
}

}  // namespace

std::string recentTitle(const LogEntry& entry, const Inputs& inputs) {
    const std::string host = destination(entry.url);
    const std::string outcome = entry.target ? TargetLabel::text(*entry.target, inputs.catalog)
                                             : L10n::tr(DecisionStatuses::text(entry.status));
    std::string title;
    if (inputs.sourceSummary)
        if (auto source = inputs.sourceSummary(entry.sourceApp, entry.sourceWindow)) title = *source + " › ";
    // First, where cutting the title never takes it away.
    const std::string dryRun = entry.wasDryRun() ? L10n::tr("(dry run)") + " " : std::string();
    return cut(dryRun + title + host + " → " + outcome);
}

std::string targetTitle(const BrowserTarget& target, const BrowserCatalog& catalog) {
    std::string title = TargetLabel::text(target, catalog);
    if (const BrowserProfile* profile = catalog.profile(target))
        if (auto accounts = profile->accountsText()) title += " — " + *accounts;
    return title;
}

std::vector<MenuItem> items(const Inputs& inputs) {
    std::vector<MenuItem> items;
    if (!inputs.isDefaultBrowser) {
        items.push_back(action(L10n::tr("Make QuillGate the Default Browser…"), MenuAction::makeDefaultBrowser));
        items.push_back(separator());
    }
    std::string launcher = L10n::tr("Open URL…");
    if (!inputs.globalHotKeys)
        launcher = L10n::tr("Open URL… (a desktop shortcut can run quillgate --launcher)");
    else if (inputs.settings.launcherHotkey)
        launcher = L10n::tr("Open URL… (%@ from any app)", {launcherHotKey()});
    items.push_back(action(launcher, MenuAction::openLauncher));
    items.push_back(action(L10n::tr("Open URL from Clipboard (%@ to choose the browser)", {KeyNames::option()}),
                           MenuAction::openClipboard));
    items.push_back(openBrowser(inputs));
    items.push_back(separator());
    for (auto& item : history(inputs)) items.push_back(std::move(item));
    items.push_back(separator());
    MenuItem alwaysAsk = action(L10n::tr("Always Ask"), MenuAction::toggleAlwaysAsk);
    alwaysAsk.checked = inputs.settings.alwaysAsk;
    items.push_back(std::move(alwaysAsk));
    items.push_back(action(L10n::tr("About QuillGate"), MenuAction::about));
    items.push_back(action(L10n::tr("Settings…"), MenuAction::settings));
    items.push_back(action(L10n::tr("Report a Problem…"), MenuAction::reportProblem));
    items.push_back(separator());
    items.push_back(action(L10n::tr("Quit QuillGate"), MenuAction::quit));
    return items;
}

}  // namespace qg::TrayMenuModel
