/*
 * Streams the log's file through a checksum and a splitter into the table, and writes it back
 * whole. Reading and writing both hash the exact bytes of the file, so the version from either can
 * be compared with the stamp of a journal. A read that fails on a damaged file keeps none of its
 * entries.
 */
#include "Log/LogFile.hpp"

#include "Log/ArrayElements.hpp"
#include "Support/AtomicFile.hpp"

#include <nlohmann/json.hpp>

namespace qg {

namespace fs = std::filesystem;

bool LogFile::present(const fs::path& file) {
    std::error_code ec;
    // The link itself is looked at, not its target; a status that cannot be told counts as
    // present.
    return fs::symlink_status(file, ec).type() != fs::file_type::not_found;
}

bool LogFile::read(LoadedLog& loaded, const std::atomic<bool>& stop) const {
    std::string problem;
    size_t outOfRange = 0;
    LogChecksum checksum;
    ArrayElements elements;
    auto take = [&](std::string_view element) {
        if (stop.load(std::memory_order_relaxed)) throw LoadStopped{};
        auto item = nlohmann::json::parse(element);
        // A time the clock cannot hold is no time at all: the entry is left out.
        if (auto at = item.find("receivedAt");
            at != item.end() && at->is_number() && !Time::checkedFromReferenceSeconds(at->get<double>())) {
            // Counted instead of thrown, since a throw would give up the whole file.
            ++outOfRange;
            return;
        }
        auto entry = LogEntry::fromJSON(item);
        loaded.table.append(StoredEntry::of(entry, false, &loaded.texts), entry);
    };
    try {
        const bool found = AtomicFile::readChunks(file_, maxBytes, [&](std::string_view chunk) {
            checksum.add(chunk);
            elements.feed(chunk, take);
        });
        // Without a file the version stays unset, and LogJournal::apply then takes any journal as
        // stale.
        if (found) {
            elements.finish();
            loaded.version = checksum.version();
        }
    } catch (const FileError& error) {
        if (present(file_)) problem = error.what();  // else a missing folder: no log yet
    } catch (const std::exception& error) {
        problem = error.what();
    }
    if (problem.empty()) {
        if (outOfRange == 1)
            loaded.problems.push_back("1 entry with a time outside the years 1678 to 2262 was left out");
        else if (outOfRange > 1)
            loaded.problems.push_back(std::to_string(outOfRange) +
                                      " entries with a time outside the years 1678 to 2262 were left out");
        return true;
    }
    // Entries taken before the failure go too, or a part would pass for the whole log.
    loaded.table.clear();
    loaded.version.reset();
    // What could not be used is never replaced: set aside, or else left alone and not written.
    if (AtomicFile::moveAside(file_) || !present(file_)) {
        loaded.problems.push_back("unreadable log moved aside: " + problem);
    } else {
        loaded.writable = false;
        loaded.problems.push_back("unreadable log could not be moved aside, so nothing is logged to it: " + problem);
    }
    // True with an empty table once the damaged file is out of the way.
    return loaded.writable;
}

FileVersion LogFile::write(const std::vector<TextPiece>& texts) const {
    LogChecksum checksum;
    AtomicFile::write(file_, [&](const AtomicFile::Put& put) {
        auto piece = [&](std::string_view text) {
            checksum.add(text);
            put(text);
        };
        // Two texts A and B give [A,B], and no texts give [].
        piece("[");
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i > 0) piece(",");
            piece(texts[i].view());
        }
        piece("]");
    });
    return checksum.version();
}

}  // namespace qg
