#include "Support/Json.hpp"

#include "Support/JsonOutline.hpp"

#include <algorithm>
#include <cmath>

namespace qg::Json {

int64_t integer(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX))
            throw nlohmann::json::type_error::create(302, "integer out of range", &value);
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<int64_t>(d);
    }
    throw nlohmann::json::type_error::create(302, std::string("expected an integer, got ") + value.type_name(), &value);
}

std::string message(const nlohmann::json::exception& error) {
    std::string text = error.what();
    if (text.rfind("[json.exception.", 0) == 0) {
        auto end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

DecodingError decodingError(const nlohmann::json::exception& error, std::string_view text) {
    std::string problem = message(error);
    const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error);
    if (!parse) return DecodingError(problem);
    // "parse error at line 2, column 7: syntax error …": the place is said once, by the error.
    if (problem.rfind("parse error at line ", 0) == 0)
        if (auto colon = problem.find(": "); colon != std::string::npos) problem.erase(0, colon + 2);
    // `byte` counts the characters read, the one reading stopped at included.
    const Place place = placeOf(text, parse->byte ? parse->byte - 1 : 0);
    return DecodingError(problem).atLine(place.line, place.column);
}

namespace {

// Calls `opened(depth, at)` for each bracket of `text` that opens a level (at `at`, the
// level it opens `depth`), brackets inside strings left out, until it returns false.
template <class Opened>
void walkLevels(std::string_view text, Opened opened) {
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (!opened(++depth, i)) return;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

}  // namespace

std::optional<size_t> deeperThan(std::string_view text, size_t limit) {
    std::optional<size_t> past;
    walkLevels(text, [&](size_t depth, size_t at) {
        if (depth > limit) past = at;
        return !past;
    });
    return past;
}

void refuseDeeperThan(std::string_view text, size_t limit) {
    const auto at = deeperThan(text, limit);
    if (!at) return;
    const Place place = placeOf(text, *at);
    throw DecodingError("the document is nested more than " + std::to_string(limit) + " levels deep")
        .atLine(place.line, place.column);
}

size_t nesting(std::string_view text, size_t limit) {
    size_t deepest = 0;
    walkLevels(text, [&](size_t depth, size_t) {
        deepest = std::max(deepest, depth);
        return deepest <= limit;
    });
    return deepest;
}

std::string pretty(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qg::Json
