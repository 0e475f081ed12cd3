#pragma once

#include "Support/DecodingError.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qg::Json {

// A key that must be present with a value of type T; throws nlohmann::json::exception otherwise.
template <class T>
T required(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) throw nlohmann::json::type_error::create(302, "expected an object", &object);
    auto it = object.find(key);
    if (it == object.end())
        throw nlohmann::json::out_of_range::create(403, "key '" + std::string(key) + "' not found", &object);
    return it->template get<T>();
}

// A key that may be missing or null (absent); a value of another type throws.
template <class T>
std::optional<T> optional(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) throw nlohmann::json::type_error::create(302, "expected an object", &object);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return it->template get<T>();
}

// Tolerant reading: the value of type T, or nothing when missing, null or of another type.
template <class T>
std::optional<T> lenient(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    try {
        return it->template get<T>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// A JSON integer: an integer, or a number without a fraction inside the 64-bit range.
// Booleans, texts and fractional numbers throw nlohmann::json::type_error (a plain
// get<int64_t>() would take true as 1 and 2.5 as 2).
int64_t integer(const nlohmann::json& value);

// The value `read` gives from the value at `segment` of the enclosing object (a key)
// or list (a position written "[2]"). A JSON error or DecodingError in it comes out
// as a DecodingError located there, inside the location it already had, so the
// outermost reader can say "key \"match.all[1].host\"".
template <class Read>
decltype(auto) located(std::string_view segment, Read&& read);

// The message of a JSON library error without its "[json.exception...] " prefix.
std::string message(const nlohmann::json::exception& error);
// The JSON library's error met while reading `text`, as a DecodingError: a text that
// does not read as JSON says the line and column where reading stopped.
DecodingError decodingError(const nlohmann::json::exception& error, std::string_view text);

// How many levels of arrays and objects `text` nests (1 for a flat object, 0 for a text
// without any), brackets inside strings not counted; the text is not read as JSON. The
// count stops past `limit`, so the answer is at most limit + 1. A reader of outside JSON
// refuses a text nested deeper than its limit before parsing it: copying, comparing and
// walking a value recurse through its levels, and far too many exhaust the stack.
size_t nesting(std::string_view text, size_t limit);
// How deep a document of ours (the rules, the settings, the browsers, the link types) may
// nest: far deeper than any of them needs.
inline constexpr size_t maxDocumentNesting = 512;
// Where in `text` the nesting goes past `limit` (the offset of the bracket that opens one
// level too many); nothing when it never does. Reads no further than that bracket.
std::optional<size_t> deeperThan(std::string_view text, size_t limit);
// Throws DecodingError, at the line and column where it is seen, when `text` nests deeper
// than `limit`: refused before a reader builds any of it (a million levels take a reader
// seconds to build and to free).
void refuseDeeperThan(std::string_view text, size_t limit = maxDocumentNesting);

// Pretty-printed (two spaces, sorted keys, "/" not escaped) with a final newline.
std::string pretty(const nlohmann::json& value);
// Compact, sorted keys.
std::string compact(const nlohmann::json& value);

template <class Read>
decltype(auto) located(std::string_view segment, Read&& read) {
    try {
        return read();
    } catch (const DecodingError& error) {
        throw error.inside(segment);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(message(error)).inside(segment);
    }
}

}  // namespace qg::Json
