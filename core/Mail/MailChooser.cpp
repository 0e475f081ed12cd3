#include "Mail/MailChooser.hpp"

#include "Catalog/TargetLabel.hpp"
#include "Model/KeyNames.hpp"
#include "Support/L10n.hpp"
#include "Support/Unicode.hpp"

#include <algorithm>

namespace qg::MailChooser {

bool isAvailable(const MailTarget& target, const std::vector<MailAccount>& accounts,
                 const std::function<bool(const std::string&)>& hasApp) {
    if (auto* app = target.asApp()) return hasApp && hasApp(app->desktopID);
    const std::string wanted = Unicode::lower(target.asGmail()->account);
    return std::any_of(accounts.begin(), accounts.end(),
                       [&](const MailAccount& a) { return Unicode::lower(a.account) == wanted; });
}

Decision decide(const Inputs& in, const BrowserCatalog& catalog) {
    const auto domain = in.link.recipientDomain();
    const MailTarget* route = nullptr;
    if (domain)
        if (auto it = in.remembered.find(*domain); it != in.remembered.end()) route = &it->second;
    if (!in.optionHeld && route && isAvailable(*route, in.accounts, in.hasApp)) return {*route, std::nullopt};

    const auto discovered = SchemeApps::ids(in.mailApps);
    const auto offered = in.prefs.offeredApps("mailto", discovered);
    if (!in.optionHeld && !route) {
        if (auto it = in.prefs.always.find("mailto");
            it != in.prefs.always.end() &&
            std::find(discovered.begin(), discovered.end(), it->second) != discovered.end())
            return {MailTarget::app(it->second), std::nullopt};
    }
    if (in.accounts.empty() && offered.size() == 1) return {MailTarget::app(offered.front()), std::nullopt};

    std::vector<SchemeApps::App> apps;
    for (const auto& id : offered)
        for (const auto& app : in.mailApps)
            if (app.desktopID == id) {
                apps.push_back(app);
                break;
            }
    auto suggestion = MailRouting::suggestion(in.link, in.accounts, in.remembered);
    return {std::nullopt, menu(in.link, in.accounts, apps, suggestion, catalog)};
}

Menu menu(const MailtoLink& link, const std::vector<MailAccount>& accounts, const std::vector<SchemeApps::App>& apps,
          const std::optional<MailTarget>& suggestion, const BrowserCatalog& catalog) {
    const auto domain = link.recipientDomain();
    const std::string addresses = link.addressText();
    Menu menu;
    menu.header = L10n::tr("Write to %@", {addresses.empty() ? std::string("…") : addresses});
    auto add = [&](std::string title, std::string detail, MailTarget target, std::string icon) {
        Row row{std::move(title), std::move(detail), std::nullopt, std::move(target), std::nullopt, std::move(icon)};
        const size_t number = menu.rows.size() + 1;
        if (number <= 9) row.key = static_cast<char>('0' + number);
        if (domain) row.alternateTitle = L10n::tr("%@ — always for @%@", {row.title, *domain});
        menu.rows.push_back(std::move(row));
    };
    for (const auto& account : accounts)
        add("Gmail — " + account.account, TargetLabel::text(account.target, catalog),
            MailTarget::gmail(account.account, account.target.browser, account.target.profile.value_or("")),
            account.target.browser);
    menu.accountRows = menu.rows.size();
    for (const auto& app : apps) add(app.name, {}, MailTarget::app(app.desktopID), app.desktopID);
    if (suggestion)
        for (size_t i = 0; i < menu.rows.size(); ++i)
            if (menu.rows[i].target == *suggestion) {
                menu.suggested = i;
                break;
            }
    if (domain) menu.hint = KeyNames::written(L10n::tr("Hold ⌘ to always use your choice for this domain"));
    return menu;
}

}  // namespace qg::MailChooser
