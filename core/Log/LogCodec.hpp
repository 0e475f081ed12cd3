#pragma once

#include "Log/LogEntry.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qg {

// The text the log writes of its entries and of the JSON values around them: compact JSON
// with "/" written as "\/", keys in sorted order.
namespace LogCodec {

std::string encode(const nlohmann::json& value);
// The text of `encode(nlohmann::json(entry))`, written without building the JSON value.
// `exact` tells whether every text of the entry is written as it is (not when one is not
// valid UTF-8).
std::string encode(const LogEntry& entry, bool& exact);
std::string encode(const LogEntry& entry);

}  // namespace LogCodec

}  // namespace qg
