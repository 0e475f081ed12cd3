#include "Rules/RuleAction.hpp"

#include "Support/DecodingError.hpp"
#include "Support/Hash.hpp"
#include "Support/Json.hpp"

namespace qg {

void to_json(nlohmann::json& j, const RuleAction& action) {
    j = nlohmann::json::object();
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, RuleActionKind::Open>)
                j["open"] = v.target;
            else if constexpr (std::is_same_v<V, RuleActionKind::Prompt>)
                j["prompt"] = v.targets;
            else if constexpr (std::is_same_v<V, RuleActionKind::OpenInApp>)
                j["openInApp"] = v.desktopID;
            else if constexpr (std::is_same_v<V, RuleActionKind::Ignore>)
                j["ignore"] = true;
            else
                j["rewrite"] = v.rewrite;
        },
        action.kind.value);
    if (action.preferExistingTab) j["preferExistingTab"] = true;
    if (action.newWindow) j["newWindow"] = *action.newWindow;
    if (action.background) j["background"] = *action.background;
}

void from_json(const nlohmann::json& j, RuleAction& action) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "an action must be an object", &j);
    static constexpr const char* kinds[] = {"open", "prompt", "openInApp", "ignore", "rewrite"};
    int count = 0;
    const char* kind = nullptr;
    for (const char* key : kinds)
        if (auto it = j.find(key); it != j.end() && !it->is_null()) {  // null counts as absent
            ++count;
            kind = key;
        }
    if (count != 1) throw DecodingError("An action needs exactly one of open, prompt, openInApp, ignore, rewrite");
    RuleAction a;
    std::string_view k = kind;
    const auto& payload = j.at(kind);
    Json::located(k, [&] {
        if (k == "open") {
            a.kind = RuleActionKind::open(payload.get<BrowserTarget>());
        } else if (k == "prompt") {
            std::vector<BrowserTarget> targets;
            if (!payload.is_array())
                throw nlohmann::json::type_error::create(302, "expected an array of targets", &payload);
            for (size_t i = 0; i < payload.size(); ++i)
                targets.push_back(
                    Json::located("[" + std::to_string(i) + "]", [&] { return payload[i].get<BrowserTarget>(); }));
            a.kind = RuleActionKind::prompt(std::move(targets));
        } else if (k == "openInApp") {
            a.kind = RuleActionKind::openInApp(payload.get<std::string>());
        } else if (k == "ignore") {
            a.kind = RuleActionKind::ignore();
        } else {
            a.kind = RuleActionKind::rewrite(payload.get<URLRewrite>());
        }
    });
    auto flag = [&](std::string_view key) { return Json::located(key, [&] { return Json::optional<bool>(j, key); }); };
    a.preferExistingTab = flag("preferExistingTab").value_or(false);
    a.newWindow = flag("newWindow");
    a.background = flag("background");
    action = std::move(a);
}

}  // namespace qg

size_t std::hash<qg::RuleAction>::operator()(const qg::RuleAction& a) const noexcept {
    size_t seed = a.kind.value.index();
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, qg::RuleActionKind::Open>)
                qg::hashCombineValue(seed, v.target);
            else if constexpr (std::is_same_v<V, qg::RuleActionKind::Prompt>) {
                for (const auto& t : v.targets) qg::hashCombineValue(seed, t);
            } else if constexpr (std::is_same_v<V, qg::RuleActionKind::OpenInApp>)
                qg::hashCombineValue(seed, v.desktopID);
            else if constexpr (std::is_same_v<V, qg::RuleActionKind::Rewrite>)
                qg::hashCombineValue(seed, v.rewrite);
        },
        a.kind.value);
    qg::hashCombineValue(seed, a.preferExistingTab);
    qg::hashCombineValue(seed, a.newWindow);
    qg::hashCombineValue(seed, a.background);
    return seed;
}
