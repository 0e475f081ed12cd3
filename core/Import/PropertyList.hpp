#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qg {

// Property lists written by another program, read into the value type the JSON
// reading gives, so values kept as JSON text and values kept as property lists are
// looked at the same way: dictionaries become objects, arrays and sets arrays,
// Booleans, integers, reals and strings themselves, data a binary value (without
// subtype), dates a real (seconds since 1 January 2001 UTC), and what has no JSON
// form (keyed-archive identifiers, a dictionary with a key that is no string) null.
//
// The bytes are never trusted: every offset and size of a binary list is checked
// against the file, object references must point at objects that exist and may not
// lead back to an object being read, nesting stops at `maxDepth`, and shared
// objects are expanded only up to `maxValues` values and `maxBytes` of text and
// data in all. A list that breaks any of these throws PropertyListError.
namespace PropertyList {

inline constexpr size_t maxDepth = 256;
inline constexpr size_t maxValues = 500'000;
inline constexpr size_t maxBytes = size_t(64) << 20;
// The largest list read at all.
inline constexpr size_t maxInputBytes = size_t(32) << 20;

// Why bytes are not a property list read here.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Binary ("bplist00") or XML; throws Error with the reason.
nlohmann::json decode(std::string_view bytes);
// JSON text under the same depth and size limits (top-level scalars allowed); throws Error.
nlohmann::json decodeJSON(std::string_view text);

}  // namespace PropertyList
}  // namespace qg
