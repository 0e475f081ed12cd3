#include "Rules/RuleSet.hpp"

#include "Rules/CompiledRuleSet.hpp"
#include "Rules/RulesStore.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/DecodingError.hpp"
#include "Support/Hash.hpp"
#include "Support/Json.hpp"
#include "Support/JsonOutline.hpp"

#include <functional>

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

// The first condition of the document's rules that nests deeper than a condition may,
// found in the text, where it has a line: the rule's position and the line.
class DeepCondition : public Json::Outline {
  public:
    struct Found {
        size_t rule;
        size_t line;
    };
    std::optional<Found> found;

    bool open(const Opening& opening) override {
        // What each open array or object is; `level` counts the `all`, `any` and `not` a
        // matcher is nested in.
        Frame frame{Kind::other, 0};
        const Frame* parent = frames_.empty() ? nullptr : &frames_.back();
        if (!parent)
            frame.kind = opening.object ? Kind::document : Kind::other;
        else if (parent->kind == Kind::document && !opening.object && opening.key == "rules")
            frame.kind = Kind::rules;
        else if (parent->kind == Kind::rules && opening.object)
            frame = {Kind::rule, 0}, rule_ = opening.index;
        else if (parent->kind == Kind::rule && opening.object && opening.key == "match")
            frame = {Kind::matcher, 0};
        else if (parent->kind == Kind::matcher && opening.object && opening.key == "not")
            frame = {Kind::matcher, parent->level + 1};
        else if (parent->kind == Kind::matcher && !opening.object && (opening.key == "all" || opening.key == "any"))
            frame = {Kind::members, parent->level};
        else if (parent->kind == Kind::members && opening.object)
            frame = {Kind::matcher, parent->level + 1};
        if (frame.level > Matcher::maxNesting) {
            found = Found{rule_, opening.line};
            return false;
        }
        // Deeper than any document may be, and no condition too deep on the way: none is.
        if (frames_.size() >= Json::maxDocumentNesting) return false;
        frames_.push_back(frame);
        return true;
    }
    void close() override { frames_.pop_back(); }

  private:
    enum class Kind { other, document, rules, rule, matcher, members };
    struct Frame {
        Kind kind;
        size_t level;
    };
    std::vector<Frame> frames_;
    size_t rule_ = 0;
};

// The line a rule of the document's list starts on, found in the text.
class RuleLine : public Json::Outline {
  public:
    explicit RuleLine(size_t rule) : rule_(rule) {}
    size_t line = 0;

    bool open(const Opening& opening) override {
        if (depth_ == 1 && !opening.object && opening.key == "rules") inRules_ = true;
        if (depth_ == 2 && inRules_ && opening.index == rule_) {
            line = opening.line;
            return false;
        }
        ++depth_;
        return true;
    }
    void close() override {
        if (--depth_ == 1) inRules_ = false;
    }

  private:
    size_t rule_;
    size_t depth_ = 0;
    bool inRules_ = false;
};

// Reads the document's rules; a rule that does not read is reported as `fail` says,
// with its position in the list.
using RuleFailure = std::function<DecodingError(const DecodingError& error, size_t rule)>;
RuleSet readDocument(const nlohmann::json& j, const RuleFailure& fail) {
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
            throw fail(error.about(ruleSubject(i, rule)), i);
        } catch (const nlohmann::json::exception& error) {
            throw fail(DecodingError(Json::message(error)).about(ruleSubject(i, rule)), i);
        }
    }
    return set;
}

}  // namespace

RuleSet RuleSet::decode(std::string_view text) {
    RuleSet set;
    nlohmann::json document;
    // A document nested deeper than any rules are is refused without building it (a million
    // levels take seconds to build and to free), unless a condition nested too deep is
    // what makes it so: that is told by its rule and line, below.
    const bool tooDeep = Json::deeperThan(text, Json::maxDocumentNesting).has_value();
    DeepCondition deep;
    if (tooDeep) {
        deep.walk(text);
        if (!deep.found) Json::refuseDeeperThan(text);
    }
    try {
        if (!tooDeep)
            document = nlohmann::json::parse(text);
        else  // for the rule's name: what lies deeper is not built
            document = nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                return depth <= int(Json::maxDocumentNesting);
            });
    } catch (const nlohmann::json::exception& error) {
        throw Json::decodingError(error, text);
    }
    try {
        // Parsing builds no stack of its own; reading the rules walks each condition, so
        // one nested too deep is reported before, with the line it starts on.
        if (!tooDeep) deep.walk(text);
        if (deep.found) {
            // The rule is only looked at: a copy of it would be as deep.
            static const nlohmann::json none;
            const nlohmann::json* rule = &none;
            if (auto rules = document.find("rules");
                rules != document.end() && rules->is_array() && deep.found->rule < rules->size())
                rule = &(*rules)[deep.found->rule];
            throw DecodingError(Matcher::nestingProblem())
                .inside("match")
                .about(ruleSubject(deep.found->rule, *rule))
                .atLine(deep.found->line);
        }
        // A rule that does not read is reported with the line it starts on, unless the
        // reader knew a line of its own.
        set = readDocument(document, [&](const DecodingError& error, size_t rule) {
            if (error.line()) return error;
            RuleLine found(rule);
            found.walk(text);
            return found.line ? error.atLine(found.line) : error;
        });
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
    rules = readDocument(j, [](const DecodingError& error, size_t) { return error; });
}

}  // namespace qg

size_t std::hash<qg::RuleSet>::operator()(const qg::RuleSet& s) const noexcept {
    size_t seed = 0;
    qg::hashCombineValue(seed, s.version);
    for (const auto& rule : s.rules) qg::hashCombineValue(seed, rule);
    return seed;
}
