#include "Mail/MailRouting.hpp"

#include "Catalog/BrowserCatalog.hpp"
#include "Support/Json.hpp"
#include "Support/JsonDocument.hpp"
#include "Support/Unicode.hpp"

#include <set>

namespace qg {

std::vector<std::string> MailRouting::catalogAccounts(const BrowserTarget&, const BrowserProfile& profile) {
    return profile.googleAccounts;
}

std::vector<MailAccount> MailRouting::accounts(const BrowserCatalog& catalog, const AccountSource& source) {
    std::vector<MailAccount> out;
    std::set<std::string> seen;
    for (const auto& target : catalog.allTargets()) {
        if (target.container || target.privateMode) continue;
        const CatalogBrowser* browser = catalog.browser(target.browser);
        if (!browser || browser->dataBlocked) continue;
        const BrowserProfile* profile = catalog.profile(target);
        if (!profile || !target.profile) continue;
        for (const auto& address : source(target, *profile))
            if (seen.insert(Unicode::lower(address)).second) out.push_back({address, target});
    }
    return out;
}

std::optional<MailTarget> MailRouting::suggestion(const MailtoLink& link, const std::vector<MailAccount>& accounts,
                                                  const MailRoutes& remembered) {
    auto domain = link.recipientDomain();
    if (!domain) return std::nullopt;
    if (auto it = remembered.find(*domain); it != remembered.end()) return it->second;
    const std::string suffix = "@" + *domain;
    for (const auto& account : accounts) {
        if (Unicode::lower(account.account).ends_with(suffix))
            return MailTarget::gmail(account.account, account.target.browser, account.target.profile.value_or(""));
    }
    return std::nullopt;
}

std::string MailRoutesJSON::encode(const MailRoutes& routes) {
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [domain, target] : routes) {
        if (auto* gmail = target.asGmail())
            root[domain] = {
                {"gmail", {{"account", gmail->account}, {"browser", gmail->browser}, {"profile", gmail->profile}}}};
        else
            root[domain] = {{"app", {{"_0", target.asApp()->desktopID}}}};
    }
    return Json::prettyEscapingSlashes(root);
}

MailRoutes MailRoutesJSON::decode(std::string_view text) {
    const nlohmann::json root = Json::parseObject(text);
    MailRoutes routes;
    for (const auto& entry : root.items()) {
        // Named references, not a structured binding: lambdas below use them.
        const std::string& domain = entry.key();
        const nlohmann::json& value = entry.value();
        routes.emplace(domain, Json::located(domain, [&] {
                           if (!value.is_object())
                               throw DecodingError("type must be object, but is " + std::string(value.type_name()));
                           const bool gmail = value.contains("gmail"), app = value.contains("app");
                           if (gmail == app) throw DecodingError("must hold exactly one of \"gmail\" and \"app\"");
                           if (gmail)
                               return Json::located("gmail", [&] {
                                   const auto& g = value.at("gmail");
                                   return MailTarget::gmail(Json::required<std::string>(g, "account"),
                                                            Json::required<std::string>(g, "browser"),
                                                            Json::required<std::string>(g, "profile"));
                               });
                           return Json::located("app", [&] {
                               return MailTarget::app(Json::required<std::string>(value.at("app"), "_0"));
                           });
                       }));
    }
    return routes;
}

MailRouteStore::MailRouteStore(std::filesystem::path file)
    : SchemeDocument<MailRoutes>(std::move(file), {&MailRoutesJSON::decode, &MailRoutesJSON::encode, 4u << 20}) {}

std::optional<MailRouteStore::SetAside> MailRouteStore::remember(const MailTarget& target,
                                                                 const std::string& domain) const {
    return update([&](MailRoutes& routes) { routes.insert_or_assign(Unicode::lower(domain), target); });
}

std::optional<MailRouteStore::SetAside> MailRouteStore::forgetAll() const {
    return update([](MailRoutes& routes) { routes.clear(); });
}

}  // namespace qg
