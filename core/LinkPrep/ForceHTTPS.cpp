#include "LinkPrep/ForceHTTPS.hpp"

#include "Model/LinkText.hpp"
#include "Rules/Glob.hpp"
#include "Support/UnicodeText.hpp"

#include <array>

namespace qg::ForceHTTPS {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Four decimal numbers from 0 to 255 separated by dots.
std::optional<std::array<int, 4>> dottedQuad(std::string_view host) {
    std::array<int, 4> numbers{};
    size_t index = 0, start = 0;
    while (true) {
        auto dot = host.find('.', start);
        auto label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (index >= 4 || label.empty() || label.size() > 3) return std::nullopt;
        int value = 0;
        for (char c : label) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return std::nullopt;
        numbers[index++] = value;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (index != 4) return std::nullopt;
    return numbers;
}

}  // namespace

bool isLocal(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost") return true;
    for (std::string_view suffix : {".localhost", ".local", ".internal", ".home.arpa", ".lan"})
        if (endsWith(host, suffix)) return true;
    if (host.find(':') == std::string_view::npos) {
        if (auto n = dottedQuad(host)) {
            auto [a, b, c, d] = *n;
            (void)c;
            (void)d;
            return a == 0 || a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
                   (a == 192 && b == 168);
        }
        return host.find('.') == std::string_view::npos;
    }
    return host == "::1" || host.substr(0, 5) == "fe80:" || host.substr(0, 2) == "fc" || host.substr(0, 2) == "fd";
}

std::optional<URL> upgrade(const URL& url, const std::vector<std::string>& exceptions) {
    if (LinkText::asciiLowercased(url.scheme().value_or("")) != "http") return std::nullopt;
    auto rawHost = url.host();
    if (!rawHost || rawHost->empty()) return std::nullopt;
    auto host = UnicodeText::lowercased(*rawHost);
    if (isLocal(host)) return std::nullopt;
    for (const auto& exception : exceptions) {
        auto entry = UnicodeText::lowercased(LinkText::trimmedBlanks(exception));
        if (entry.empty()) continue;
        if (entry.substr(0, 2) == "*." && host == std::string_view(entry).substr(2)) return std::nullopt;
        if (Glob::wildcard(entry, host)) return std::nullopt;
    }
    URLParts parts = url.parts();
    parts.scheme = "https";
    if (parts.port == 80) parts.port.reset();
    return URL::fromParts(parts);
}

}  // namespace qg::ForceHTTPS
