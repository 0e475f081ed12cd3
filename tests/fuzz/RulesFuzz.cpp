// The rules document, "rules.json": decoded as the rules file is loaded; a document that
// decodes is written back and read again to the same text, and each rule is tried on
// one link.
#include "FuzzCheck.hpp"

#include "Rules/RuleEvaluator.hpp"
#include "Rules/RuleSet.hpp"
#include "Support/DecodingError.hpp"
#include "Support/Json.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace qg;

namespace {

// Decodes as the file loader does; nothing for a document it reports as unreadable.
std::optional<RuleSet> decode(std::string_view text) {
    try {
        return RuleSet::decode(text);
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const RuleSetError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto rules = decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!rules) return 0;

    // Writing keeps what was read: the written text reads back to a document that
    // writes the same text again.
    std::string written = Json::pretty(nlohmann::json(*rules));
    auto again = decode(written);
    QG_FUZZ_CHECK(again);
    QG_FUZZ_CHECK(Json::pretty(nlohmann::json(*again)) == written);

    static const Timestamp now = *Time::parseISO8601("2026-03-02T12:00:00+01:00");
    static const LinkRequest request{*URL::parse("https://www.example.com/a/b/?utm_source=mail&x#top"),
                                     std::string("org.example.mail"), std::string("Inbox"), now};
    RoutingContext context;
    context.now = now;
    context.calendar = Calendar{"Europe/Berlin"};
    RuleEvaluator::Subject subject(request, context);
    for (const auto& rule : rules->rules) {
        bool matched = subject.matches(rule.match);
        QG_FUZZ_CHECK(matched == RuleEvaluator::matches(rule.match, request, context));
        (void)RuleEvaluator::problems(rule.match);
        (void)rule.isActive(now);
    }
    (void)rules->removingExpired(now);
    return 0;
}
