#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qg::Json {

// The JSON object of a document's text; throws DecodingError when the text is no JSON
// or its top is no object.
nlohmann::json parseObject(std::string_view text);

// `pretty` with every "/" written "\/", as the documents that other writers share with us have it.
std::string prettyEscapingSlashes(const nlohmann::json& value);

}  // namespace qg::Json
