#include "Rules/RuleSet.hpp"

#include "Rules/CompiledRuleSet.hpp"
#include "Rules/RulesStore.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/DecodingError.hpp"
#include "Support/Hash.hpp"
#include "Support/Json.hpp"

namespace qg {

namespace {

// How the user finds a rule in the file: its position from 1, and its name when it has one.
std::string ruleSubject(size_t index, const nlohmann::json& rule) {
    std::string subject = "rule " + std::to_string(index + 1);
    if (rule.is_object())
        if (auto name = rule.find("name"); name != rule.end() && name->is_string())
            subject += " (\"" + name->get<std::string>() + "\")";
    return subject;
}

}  // namespace

RuleSet RuleSet::decode(std::string_view text) {
    RuleSet set;
    try {
        set = nlohmann::json::parse(text).get<RuleSet>();
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(Json::message(error));
    }
    // The whole document is read first: a newer file that is also unreadable reports the reading error.
    if (set.version >= 2) throw RuleSetError::unsupportedVersion(set.version);
    return set;
}

std::string RuleSet::encoded() const { return Json::pretty(nlohmann::json(*this)); }

RuleSet RuleSet::load(const std::filesystem::path& file) {
    auto text = AtomicFile::read(file, maxFileBytes);
    if (!text) return RuleSet{};
    return decode(*text);
}

std::optional<std::filesystem::path> RuleSet::save(const std::filesystem::path& file) const {
    // A store that has seen nothing of the file yet reads it before it writes.
    auto saved = RulesStore(file, *this).save([this](const RuleSet&) { return *this; });
    if (!saved.setAside) return std::nullopt;
    return saved.setAside->copy;
}

RuleSet RuleSet::removingExpired(Timestamp moment) const {
    RuleSet out;
    out.version = version;
    for (const auto& rule : rules)
        if (!rule.isExpired(moment)) out.rules.push_back(rule);
    return out;
}

std::optional<Rule> RuleSet::decidingRule(const RouteTarget& target, const LinkRequest& request,
                                          const RoutingContext& context) const {
    return CompiledRuleSet(*this).decidingRule(target, request, context);
}

void to_json(nlohmann::json& j, const RuleSet& rules) {
    j = nlohmann::json::object();
    j["version"] = rules.version;
    j["rules"] = rules.rules;
}

void from_json(const nlohmann::json& j, RuleSet& rules) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "the rules document must be an object", &j);
    RuleSet set;
    auto version = j.find("version");
    if (version == j.end()) throw nlohmann::json::out_of_range::create(403, "key 'version' not found", &j);
    set.version = Json::located("version", [&] { return Json::integer(*version); });
    auto list = j.find("rules");
    if (list == j.end()) throw nlohmann::json::out_of_range::create(403, "key 'rules' not found", &j);
    if (!list->is_array()) throw DecodingError("must be a list of rules").inside("rules");
    set.rules.reserve(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const auto& rule = (*list)[i];
        try {
            set.rules.push_back(rule.get<Rule>());
        } catch (const DecodingError& error) {
            throw error.about(ruleSubject(i, rule));
        } catch (const nlohmann::json::exception& error) {
            throw DecodingError(Json::message(error)).about(ruleSubject(i, rule));
        }
    }
    rules = std::move(set);
}

}  // namespace qg

size_t std::hash<qg::RuleSet>::operator()(const qg::RuleSet& s) const noexcept {
    size_t seed = 0;
    qg::hashCombineValue(seed, s.version);
    for (const auto& rule : s.rules) qg::hashCombineValue(seed, rule);
    return seed;
}
