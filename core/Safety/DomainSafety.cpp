#include "Safety/DomainSafety.hpp"

#include "Domain/PublicSuffixList.hpp"
#include "Domain/Punycode.hpp"
#include "Support/L10n.hpp"
#include "Support/UnicodeText.hpp"

namespace qg::DomainSafety {

using LinkSafety::Finding;

namespace {

// Percent-decoded (kept as written when that fails), lowercased, one final dot removed.
std::string normalised(std::string_view host) {
    auto decoded = Percent::decodeStrict(host);
    std::string out = UnicodeText::lowercased(decoded ? std::string_view(*decoded) : host);
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

template <class F>
void forEachLabel(std::string_view host, F&& f) {
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        f(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return;
        start = dot + 1;
    }
}

bool isConfusableScript(Script s) { return s != Script::latin && s != Script::other; }

Finding domainFinding(std::string code, std::string label, std::string excerpt) {
    return Finding{std::move(code), std::move(label), std::move(excerpt), Finding::Kind::domain};
}

}  // namespace

std::string_view rawValue(Script script) {
    switch (script) {
    case Script::latin: return "latin";
    case Script::greek: return "greek";
    case Script::cyrillic: return "cyrillic";
    case Script::armenian: return "armenian";
    case Script::cherokee: return "cherokee";
    case Script::georgian: return "georgian";
    case Script::other: return "other";
    }
    return "other";
}

std::string name(Script script) {
    switch (script) {
    case Script::latin: return L10n::tr("Latin");
    case Script::greek: return L10n::tr("Greek");
    case Script::cyrillic: return L10n::tr("Cyrillic");
    case Script::armenian: return L10n::tr("Armenian");
    case Script::cherokee: return L10n::tr("Cherokee");
    case Script::georgian: return L10n::tr("Georgian");
    case Script::other: return L10n::tr("other");
    }
    return L10n::tr("other");
}

const std::unordered_map<char32_t, char>& confusables() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const std::unordered_map<char32_t, char>& table = *new const std::unordered_map<char32_t, char>([] {
        const std::pair<char, std::u32string_view> rows[] = {
            {'a', U"\u0430\u03B1\u0251"},
            {'b', U"\u0299"},
            {'c', U"\u0441\u03F2"},
            {'d', U"\u0501"},
            {'e', U"\u0435\u0450\u0451\u03B5"},
            {'f', U"\u0584"},
            {'g', U"\u050D\u0581\u0261\u0262"},
            {'h', U"\u04BB\u0570\u029C"},
            {'i', U"\u0456\u0457\u03B9\u03AF\u0131\u0269"},
            {'j', U"\u0458\u03F3\u0575\u0237"},
            {'k', U"\u03BA\u1D0B"},
            {'l', U"\u04CF\u01C0\u029F"},
            {'n', U"\u03B7\u0578\u057C\u0274"},
            {'o', U"\u043E\u03BF\u03CC\u0585\u1D0F"},
            {'p', U"\u0440\u03C1\u1D18"},
            {'q', U"\u051B\u0563\u0566"},
            {'r', U"\u0280"},
            {'s', U"\u0455"},
            {'t', U"\u1D1B"},
            {'u', U"\u03C5\u057D\u1D1C"},
            {'v', U"\u0475\u03BD\u1D20"},
            {'w', U"\u051D\u0461\u0561\u1D21"},
            {'x', U"\u0445\u03C7"},
            {'y', U"\u0443\u04AF\u03B3\u028F"},
            {'z', U"\u1D22"},
        };
        std::unordered_map<char32_t, char> map;
        for (const auto& [letter, scalars] : rows)
            for (char32_t s : scalars) map.emplace(s, letter);
        return map;
    }());
    return table;
}

std::optional<Script> script(char32_t c) {
    auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
    if (c == '-' || c == '_' || in('0', '9')) return std::nullopt;
    if (in(0x41, 0x5A) || in(0x61, 0x7A) || in(0xC0, 0xD6) || in(0xD8, 0xF6) || in(0xF8, 0x2AF) || in(0x1D00, 0x1D7F) ||
        in(0x1E00, 0x1EFF))
        return Script::latin;
    if (in(0x370, 0x3FF) || in(0x1F00, 0x1FFF)) return Script::greek;
    if (in(0x400, 0x52F) || in(0x1C80, 0x1C8F) || in(0x2DE0, 0x2DFF) || in(0xA640, 0xA69F)) return Script::cyrillic;
    if (in(0x530, 0x58F)) return Script::armenian;
    if (in(0x10A0, 0x10FF) || in(0x1C90, 0x1CBF)) return Script::georgian;
    if (in(0x13A0, 0x13FF) || in(0xAB70, 0xABBF)) return Script::cherokee;
    if (UnicodeText::isAlphabetic(c)) return Script::other;
    return std::nullopt;
}

std::set<Script> scripts(std::string_view text) {
    std::set<Script> found;
    for (char32_t c : UnicodeText::scalars(text))
        if (auto s = script(c)) found.insert(*s);
    return found;
}

bool isMixed(const std::set<Script>& set) {
    size_t confusable = 0;
    for (Script s : set)
        if (isConfusableScript(s)) ++confusable;
    return set.contains(Script::latin) ? confusable > 0 : confusable >= 2;
}

std::optional<std::string> labelSkeleton(std::string_view label) {
    if (UnicodeText::isASCII(label)) return std::nullopt;
    const auto& table = confusables();
    std::string out;
    for (char32_t c : UnicodeText::scalars(UnicodeText::lowercased(label))) {
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        auto it = table.find(c);
        if (it == table.end()) return std::nullopt;
        out += it->second;
    }
    return out;
}

std::optional<std::string> hostSkeleton(std::string_view host) {
    std::string out;
    bool replaced = false, first = true;
    forEachLabel(host, [&](std::string_view label) {
        if (!first) out += '.';
        first = false;
        if (auto skeleton = labelSkeleton(label)) {
            out += *skeleton;
            replaced = true;
        } else {
            out += label;
        }
    });
    if (!replaced) return std::nullopt;
    return out;
}

std::optional<HostForms> forms(std::string_view host) {
    std::string h = normalised(host);
    if (h.empty()) return std::nullopt;
    auto ascii = Punycode::hostToASCII(h);
    if (!ascii) return std::nullopt;
    auto unicode = Punycode::hostToUnicode(*ascii);
    if (!unicode) return std::nullopt;
    return HostForms{std::move(*unicode), std::move(*ascii)};
}

std::vector<Finding> inspect(std::string_view hostText) {
    std::string host = normalised(hostText);
    if (host.starts_with('[') || PublicSuffixList::isIPAddress(host)) return {};
    auto f = forms(host);
    if (!f) return {domainFinding("bad-punycode", "malformed international domain name", host)};
    if (f->unicode == f->ascii) return {};

    std::vector<Finding> findings;
    findings.push_back(domainFinding("idn", "international domain name", f->unicode + " = " + f->ascii));
    forEachLabel(f->unicode, [&](std::string_view label) {
        if (label.empty()) return;
        auto set = scripts(label);
        if (!isMixed(set)) return;
        std::string excerpt(label);
        excerpt += " (";
        bool first = true;
        for (Script s : set) {  // std::set keeps the enumeration's order
            if (!first) excerpt += " + ";
            first = false;
            excerpt += name(s);
        }
        excerpt += ')';
        findings.push_back(domainFinding("mixed-script", "mixes alphabets", std::move(excerpt)));
    });
    if (auto skeleton = hostSkeleton(f->unicode))
        findings.push_back(domainFinding("lookalike", "looks like", std::move(*skeleton)));
    return findings;
}

std::vector<Finding> inspect(const URL& url) {
    auto host = url.host();
    if (!host || host->empty()) return {};
    return inspect(std::string_view(*host));
}

}  // namespace qg::DomainSafety
