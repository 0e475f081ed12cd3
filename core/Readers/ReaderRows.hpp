#pragma once

#include "Readers/HistoryRecord.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// What the browser readers share about their files and rows.
namespace ReaderRows {
// Whether a database file is there to read (a missing one reads as empty).
bool exists(const std::filesystem::path& database);
// A cookie's stored host: one leading "." removed, lower case.
std::string cookieHost(std::string_view stored);
// The rows of a history query of the table `table` selecting url, visit time and visit
// count after the parameter `start` (in the database's time unit), from `database` when
// it exists, handed to `rows`; rows whose time `convert` gives nothing for are skipped.
void history(const std::filesystem::path& database, const char* table, const char* sql, int64_t start,
             std::optional<Timestamp> (*convert)(int64_t), const HistoryRows& rows);
}  // namespace ReaderRows

}  // namespace qg
