#include "Rules/URLRewrite.hpp"

#include "Model/LinkText.hpp"
#include "Support/DecodingError.hpp"
#include "Support/Hash.hpp"
#include "Support/Json.hpp"
#include "Support/L10n.hpp"
#include "Support/Regex.hpp"
#include "Support/UnicodeText.hpp"

namespace qg {

namespace {
std::string trimmedBlanks(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}
}  // namespace

std::vector<std::string> URLRewrite::problems() const {
    if (auto* h = std::get_if<Host>(&value)) {
        auto host = trimmedBlanks(h->host);
        if (host.empty()) return {L10n::tr("Enter the new host name.")};
        if (host.find_first_of("/ ") != std::string::npos) return {L10n::tr("A host name has no spaces or slashes.")};
        return {};
    }
    if (auto* r = std::get_if<Regex>(&value)) {
        if (r->pattern.empty() || !qg::Regex::isValid(r->pattern)) return {L10n::tr("Not a valid regular expression.")};
        return {};
    }
    if (std::get<StripPrefix>(value).prefix.empty()) return {L10n::tr("Enter the prefix to remove.")};
    return {};
}

std::string URLRewrite::summary() const {
    if (auto* h = std::get_if<Host>(&value)) return L10n::tr("rewrite host to %@", {h->host});
    if (auto* r = std::get_if<Regex>(&value)) return L10n::tr("rewrite %@ \u2192 %@", {r->pattern, r->replacement});
    return L10n::tr("remove prefix %@", {std::get<StripPrefix>(value).prefix});
}

namespace {

std::optional<URL> hostRewrite(const URL& url, const std::string& newHost) {
    auto host = UnicodeText::lowercased(trimmedBlanks(newHost));
    if (host.empty() || !url.parts().hasAuthority) return std::nullopt;
    URLParts parts = url.parts();
    parts.host = host;
    return URL::fromParts(parts);
}

const qg::Regex::Options regexOptions{.caseInsensitive = true};

std::optional<URL> regexRewrite(const URL& url, const qg::Regex::Pattern* pattern, const std::string& replacement) {
    const auto& text = url.absoluteString();
    if (!pattern || !pattern->search(text)) return std::nullopt;
    auto replaced = pattern->replaceAll(text, replacement);
    if (!replaced) return std::nullopt;
    return URL::parse(*replaced);
}

std::optional<URL> prefixRewrite(const URL& url, const std::string& prefix) {
    if (prefix.empty()) return std::nullopt;
    auto text = UnicodeText::scalars(url.absoluteString());
    auto head = UnicodeText::scalars(prefix);
    if (head.size() > text.size()) return std::nullopt;
    auto lowerHead = UnicodeText::lowercased(prefix);
    auto lowerText = UnicodeText::lowercased(url.absoluteString());
    if (lowerText.rfind(lowerHead, 0) != 0) return std::nullopt;
    auto rest = UnicodeText::utf8(std::u32string_view(text).substr(head.size()));
    auto decoded = LinkText::percentDecoded(rest).value_or(rest);
    for (const auto& candidate : {rest, decoded}) {
        auto parsed = URL::parse(candidate);
        if (parsed && parsed->scheme()) return parsed;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<const qg::Regex::Pattern> URLRewrite::compiledPattern() const {
    auto* r = std::get_if<Regex>(&value);
    return r ? qg::Regex::Pattern::compile(r->pattern, regexOptions) : nullptr;
}

std::optional<URL> URLRewrite::apply(const URL& url) const { return apply(url, compiledPattern().get()); }

std::optional<URL> URLRewrite::apply(const URL& url, const qg::Regex::Pattern* compiled) const {
    std::optional<URL> candidate;
    if (auto* h = std::get_if<Host>(&value))
        candidate = hostRewrite(url, h->host);
    else if (auto* r = std::get_if<Regex>(&value))
        candidate = regexRewrite(url, compiled, r->replacement);
    else
        candidate = prefixRewrite(url, std::get<StripPrefix>(value).prefix);
    if (!candidate || !candidate->scheme() || *candidate == url) return std::nullopt;
    return candidate;
}

void to_json(nlohmann::json& j, const URLRewrite& rewrite) {
    j = nlohmann::json::object();
    if (auto* h = std::get_if<URLRewrite::Host>(&rewrite.value)) {
        j["host"] = h->host;
    } else if (auto* r = std::get_if<URLRewrite::Regex>(&rewrite.value)) {
        j["regex"] = r->pattern;
        j["replacement"] = r->replacement;
    } else {
        j["stripPrefix"] = std::get<URLRewrite::StripPrefix>(rewrite.value).prefix;
    }
}

void from_json(const nlohmann::json& j, URLRewrite& rewrite) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a rewrite must be an object", &j);
    // A null counts as absent; a value of another type fails.
    if (auto host = Json::optional<std::string>(j, "host")) {
        rewrite = URLRewrite::host(std::move(*host));
    } else if (auto pattern = Json::optional<std::string>(j, "regex")) {
        rewrite = URLRewrite::regex(std::move(*pattern), Json::optional<std::string>(j, "replacement").value_or(""));
    } else if (auto prefix = Json::optional<std::string>(j, "stripPrefix")) {
        rewrite = URLRewrite::stripPrefix(std::move(*prefix));
    } else {
        throw DecodingError("A rewrite needs one of host, regex (+ replacement), stripPrefix");
    }
}

}  // namespace qg

size_t std::hash<qg::URLRewrite>::operator()(const qg::URLRewrite& r) const noexcept {
    size_t seed = r.value.index();
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, qg::URLRewrite::Host>) qg::hashCombineValue(seed, v.host);
            if constexpr (std::is_same_v<V, qg::URLRewrite::Regex>) {
                qg::hashCombineValue(seed, v.pattern);
                qg::hashCombineValue(seed, v.replacement);
            }
            if constexpr (std::is_same_v<V, qg::URLRewrite::StripPrefix>) qg::hashCombineValue(seed, v.prefix);
        },
        r.value);
    return seed;
}
