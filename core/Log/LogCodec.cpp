#include "Log/LogCodec.hpp"

#include "Support/Unicode.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qg {

namespace {

// Appends `text` as a JSON string, as `encode` writes it; `exact` turns false when the
// text is not valid UTF-8 (the string written is not the text).
void putString(std::string& out, std::string_view text, bool& exact) {
    bool ascii = true;
    const bool plain = std::all_of(text.begin(), text.end(), [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        ascii = ascii && byte < 0x80;
        return byte >= 0x20 && byte != 0x7F && c != '"' && c != '\\';
    });
    const bool valid = ascii || Unicode::isValidUTF8(text);
    exact = exact && valid;
    if (!plain || !valid) {
        // Escapes and text that is not valid UTF-8 are the library's to write.
        out += LogCodec::encode(nlohmann::json(std::string(text)));
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    out += '"';
}

}  // namespace

// Outside strings JSON text holds no slash, so every slash of the encoded text is inside a string.
std::string LogCodec::encode(const nlohmann::json& value) {
    auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto slashes = std::count(text.begin(), text.end(), '/');
    if (slashes == 0) return text;
    std::string out;
    out.reserve(text.size() + size_t(slashes));
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

// The same keys in the same (sorted) order as the JSON value of the entry.
std::string LogCodec::encode(const LogEntry& entry, bool& exact) {
    exact = true;
    std::string out;
    out.reserve(256 + entry.url.absoluteString().size());
    auto key = [&](std::string_view name) {
        out += out.empty() ? "{\"" : ",\"";
        out += name;
        out += "\":";
    };
    auto optional = [&](std::string_view name, const std::optional<std::string>& value) {
        if (!value) return;
        key(name);
        putString(out, *value, exact);
    };
    key("id");
    putString(out, entry.id.text(), exact);
    optional("launch", entry.launch);
    optional("reason", entry.reason);
    key("receivedAt");
    out += nlohmann::json(Time::toReferenceSeconds(entry.receivedAt)).dump();
    optional("ruleID", entry.ruleID);
    optional("sourceApp", entry.sourceApp);
    optional("sourceWindow", entry.sourceWindow);
    key("status");
    putString(out, DecisionStatuses::text(entry.status), exact);
    if (entry.target) {
        key("target");
        auto target = encode(nlohmann::json(*entry.target));
        // U+FFFD in it: a byte replaced, or one the target held; either way no copy is kept.
        if (target.find("\xEF\xBF\xBD") != std::string::npos) exact = false;
        out += target;
    }
    key("trace");
    out += '[';
    for (size_t i = 0; i < entry.trace.size(); ++i) {
        if (i > 0) out += ',';
        putString(out, entry.trace[i], exact);
    }
    out += ']';
    key("url");
    putString(out, entry.url.absoluteString(), exact);
    out += '}';
    return out;
}

std::string LogCodec::encode(const LogEntry& entry) {
    bool exact = true;
    return encode(entry, exact);
}

}  // namespace qg
