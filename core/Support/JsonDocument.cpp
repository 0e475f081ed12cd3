#include "Support/JsonDocument.hpp"

#include "Support/Json.hpp"

namespace qg::Json {

nlohmann::json parseObject(std::string_view text) {
    refuseDeeperThan(text);
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(message(error));
    }
    if (!root.is_object()) throw DecodingError("the document is not a JSON object");
    return root;
}

std::string escapingSlashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

std::string prettyEscapingSlashes(const nlohmann::json& value) { return escapingSlashes(pretty(value)); }

}  // namespace qg::Json
