#include "Import/ImportText.hpp"
#include "Import/VeljaImport.hpp"
#include "Import/VeljaImportBuilder.hpp"
#include "Model/UUID.hpp"
#include "Rules/RuleAuthoring.hpp"
#include "Support/L10n.hpp"
#include "Support/Regex.hpp"
#include "Support/UnicodeText.hpp"

namespace qg::VeljaImport {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        std::string_view piece = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (!piece.empty()) pieces.emplace_back(piece);
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return pieces;
}

std::string hostOf(std::string_view part) {
    auto pieces = split(stripScheme(part), '/');
    return pieces.empty() ? std::string() : UnicodeText::lowercased(pieces.front());
}

}  // namespace

std::string stripScheme(std::string_view text) {
    if (startsWithIgnoringCase(text, "https://")) text.remove_prefix(8);
    if (startsWithIgnoringCase(text, "http://")) text.remove_prefix(7);
    if (startsWithIgnoringCase(text, "www.")) text.remove_prefix(4);
    return std::string(text);
}

std::vector<Matcher> convert(const VeljaMatcher& velja) {
    std::vector<std::string> parts;
    for (const auto& piece : split(velja.pattern, ','))
        if (auto part = ImportText::trimmed(piece, false); !part.empty()) parts.push_back(std::move(part));
    std::string whole = ImportText::trimmed(velja.pattern, false);
    std::vector<Matcher> out;
    switch (velja.kind) {
    case VeljaMatcher::Kind::hostSuffix:
        for (const auto& part : parts)
            if (auto host = hostOf(part); !host.empty())
                out.push_back(Matcher::host(host.starts_with("*.") ? host : "*." + host));
        break;
    case VeljaMatcher::Kind::host:
        for (const auto& part : parts)
            if (auto host = hostOf(part); !host.empty()) {
                out.push_back(Matcher::host(host));
                out.push_back(Matcher::host("www." + host));
            }
        break;
    case VeljaMatcher::Kind::urlPrefix:
        if (auto rest = stripScheme(whole); !rest.empty())
            out.push_back(Matcher::urlRegex(std::string(linkStart) + RuleAuthoring::escapeRegex(rest)));
        break;
    case VeljaMatcher::Kind::urlContains:
        if (!whole.empty()) out.push_back(Matcher::urlRegex(RuleAuthoring::escapeRegex(whole)));
        break;
    case VeljaMatcher::Kind::regularExpression: {
        std::string pattern = whole;
        if (pattern.size() > 1 && pattern.starts_with('/') && pattern.ends_with('/'))
            pattern = pattern.substr(1, pattern.size() - 2);
        if (pattern.starts_with('^')) pattern = std::string(linkStart) + pattern.substr(1);
        // Checked with the same engine, under the same time limit, as the rules stage runs it.
        if (!pattern.empty() && Regex::isValid(pattern)) out.push_back(Matcher::urlRegex(pattern));
        break;
    }
    }
    return out;
}

std::optional<Matcher> matcher(const std::vector<VeljaMatcher>& matchers) {
    std::vector<Matcher> all;
    for (const auto& m : matchers) {
        auto converted = convert(m);
        all.insert(all.end(), converted.begin(), converted.end());
    }
    if (all.empty()) return std::nullopt;
    if (all.size() == 1) return all.front();
    return Matcher::any(std::move(all));
}

void Builder::rules(const VeljaPreferences& prefs) {
    using Kind = VeljaImportItem::Kind;
    if (prefs.unreadableRules > 0)
        add(Kind::skipped, L10n::tr("%lld Velja rule(s) could not be read.", {(long long)prefs.unreadableRules}));
    long long number = 0;
    for (const auto& velja : prefs.rules) {
        ++number;
        std::string title = velja.title.empty() ? L10n::tr("Velja rule %lld", {number}) : velja.title;
        if (velja.onlyFromAirdrop) {
            add(Kind::skipped, L10n::tr("Rule “%@” not imported: it only applies to AirDrop links, which QuillGate "
                                        "cannot tell apart.",
                                        {title}));
            continue;
        }
        std::optional<Matcher> link = matcher(velja.matchers);
        // The programs links come from, by the ids they have here; those not installed
        // send no link.
        std::optional<Matcher> source;
        std::vector<Matcher> apps;
        std::vector<std::string> absent;
        for (const auto& app : velja.sourceApps) {
            Program here = program(app);
            apps.push_back(Matcher::sourceApp(here.id));
            if (!here.installed) absent.push_back(here.name);
        }
        if (apps.size() == 1)
            source = apps.front();
        else if (apps.size() > 1)
            source = Matcher::any(std::move(apps));
        std::optional<Matcher> condition;
        if (link && source)
            condition = Matcher::all({*link, *source});
        else if (link)
            condition = link;
        else if (source && velja.matchers.empty())
            condition = source;
        if (!condition) {
            add(Kind::skipped, L10n::tr("Rule “%@” not imported: none of its conditions can be converted.", {title}));
            continue;
        }

        std::optional<RuleActionKind> action;
        const auto& browser = velja.browser;
        if (browser && browser->isApp()) {
            if (auto t = target(browser->bundleID, browser->profile)) {
                action = RuleActionKind::open(*t);
            } else if (Program app = program(browser->bundleID); !app.installed) {
                add(Kind::skipped,
                    L10n::tr("Rule “%@” not imported: %@ is not installed.", {title, browser->bundleID}));
                continue;
            } else {
                action = RuleActionKind::openInApp(app.id);
            }
        } else if (browser && browser->kind == VeljaBrowserRef::Kind::prompt) {
            auto targets = settings.orderedTargets(catalog.allTargets());
            action = RuleActionKind::prompt(targets.empty() ? catalog.allTargets() : targets);
        } else {
            add(Kind::skipped, L10n::tr("Rule “%@” not imported: it does not choose a browser.", {title}));
            continue;
        }

        RuleAction ruleAction(*action);
        if (velja.forceNewWindow == true) ruleAction.newWindow = true;
        // A browser started here always comes to the front.
        const bool noBackground = velja.openInBackground == true;
        // With no source installed the rule cannot match: imported switched off.
        const bool cannotMatch = !absent.empty() && absent.size() == velja.sourceApps.size();
        std::string name = L10n::tr("%@ (from Velja)", {title});
        if (propose(Rule(UUID::random().text(), name, velja.isEnabled && !cannotMatch, *condition,
                         std::move(ruleAction)))) {
            std::string programs = ImportText::joined(absent, ", ");
            if (cannotMatch) {
                add(Kind::warning, L10n::tr("Rule “%@” is imported switched off: no link can come from %@ on this "
                                            "computer.",
                                            {title, programs}));
                if (velja.isEnabled) switchedOff.push_back(name);
            } else if (!absent.empty()) {
                add(Kind::warning, L10n::tr("Rule “%@”: no link can come from %@ on this computer; it applies to "
                                            "links from its other programs.",
                                            {title, programs}));
            }
            if (noBackground)
                add(Kind::warning, L10n::tr("Rule “%@”: opening in the background is not available on this "
                                            "desktop; its links open in front.",
                                            {title}));
        }
        if (velja.hasTransformScript)
            add(Kind::note, L10n::tr("Rule “%@”: its URL transform script is not imported.", {title}));
    }
}

}  // namespace qg::VeljaImport
