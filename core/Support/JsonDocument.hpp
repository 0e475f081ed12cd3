#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qg::Json {

// The JSON object of a document's text; throws DecodingError when the text is no JSON
// or its top is no object.
nlohmann::json parseObject(std::string_view text);

// JSON text with every "/" written "\/" (outside strings JSON text has none), as the
// documents and ids that other programs share with us have it.
std::string escapingSlashes(std::string_view text);
// `pretty` with every "/" written "\/".
std::string prettyEscapingSlashes(const nlohmann::json& value);

}  // namespace qg::Json
