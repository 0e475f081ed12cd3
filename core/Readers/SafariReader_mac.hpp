#pragma once

#include "Readers/HistoryRecord.hpp"

#include <filesystem>
#include <vector>

namespace qg {

// Safari's "History.db": one record per history item with its latest visit after `since`.
// A missing database reads as empty; any other failure throws SQLiteError.
namespace SafariReader {
std::vector<HistoryRecord> history(const std::filesystem::path& historyDB, Timestamp since);
// The same records handed to `rows` as they are read.
void history(const std::filesystem::path& historyDB, Timestamp since, const HistoryRows& rows);
}  // namespace SafariReader

}  // namespace qg
