#include "Log/LogJournal.hpp"

#include "Log/ChunkLines.hpp"
#include "Support/AtomicFile.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <unordered_set>

namespace qg {

LogJournal::LogJournal(std::filesystem::path file)
    : file_(std::move(file), [](const std::string& said) { std::fprintf(stderr, "quillgate: %s\n", said.c_str()); }) {}

namespace {

// Applies one line after the header to the table; throws when it is damaged.
void applyLine(const nlohmann::json& j, LoadedLog& loaded) {
    auto& table = loaded.table;
    if (auto drop = j.find("drop"); drop != j.end()) {
        auto id = UUID::parse(drop->get<std::string>());
        if (!id) throw std::runtime_error("bad id");
        if (auto at = table.find(*id); at != table.entries.end()) table.erase(at);
        return;
    }
    auto entry = LogEntry::fromJSON(j.at("put"));
    auto at = table.find(entry.id);
    if (at == table.entries.end())
        table.append(StoredEntry::of(entry, false, &loaded.texts), entry);
    else if (auto old = table.decode(*at))
        table.replace(at, *old, entry);
}

}  // namespace

bool LogJournal::apply(LoadedLog& loaded, const std::atomic<bool>& stop) {
    bool header = true;
    bool stale = false;
    size_t damaged = 0;
    ChunkLines lines(maxLine);
    auto take = [&](std::string_view line) {
        if (stop.load(std::memory_order_relaxed)) throw LoadStopped{};
        if (stale) return;
        try {
            auto j = nlohmann::json::parse(line);
            if (header) {
                header = false;
                const auto& base = j.at("base");
                // Written for another version of the file: its changes are in the file or lost with it.
                const auto& version = loaded.version;
                stale = !version || base.at("size").get<size_t>() != version->size ||
                        base.at("checksum").get<std::string>() != version->checksumText();
                return;
            }
            applyLine(j, loaded);
        } catch (const std::exception&) {
            if (header) {
                stale = true;  // no stamp to trust
                return;
            }
            ++damaged;
        }
    };
    auto tooLong = [&] {
        if (header) stale = true;
        if (!stale) ++damaged;
        header = false;
    };
    try {
        if (!AtomicFile::readChunks(path(), LogFile::maxBytes,
                                    [&](std::string_view chunk) { lines.feed(chunk, take, tooLong); }))
            return false;
    } catch (const FileError& error) {
        if (!LogFile::present(path())) return false;
        // The file alone is written from now on; the journal stays for whoever looks into it.
        AtomicFile::moveAside(path());
        loaded.problems.push_back(std::string("the journal of recent changes could not be read: ") + error.what());
        return false;
    }
    if (!stale && damaged == 0) return true;
    // What was not used is kept for whoever looks into it, and the user is told.
    const auto aside = AtomicFile::moveAside(path());
    const std::string kept = aside ? "; it was set aside as " + aside->filename().string() : "";
    if (stale)
        loaded.problems.push_back(
            "the journal of recent changes was not written for this log.json (or its first line is damaged), so "
            "none of it was used" +
            kept);
    else
        loaded.problems.push_back(std::to_string(damaged) + (damaged == 1 ? " damaged line" : " damaged lines") +
                                  " of the journal of recent changes left out" + kept);
    return true;
}

std::optional<std::string> LogJournal::lines(const LogTable& table, const std::vector<UUID>& ids) {
    std::string lines;
    std::unordered_set<UUID> seen;
    for (const auto& id : ids) {
        if (!seen.insert(id).second) continue;
        auto it = table.find(id);
        if (it == table.entries.end()) {
            lines += "{\"drop\":\"" + id.text() + "\"}\n";
        } else {
            static constexpr std::string_view put = "{\"put\":";
            if (put.size() + it->json().size() + 2 > maxLine) return std::nullopt;
            lines += put;
            lines += it->json().view();
            lines += "}\n";
        }
    }
    return lines;
}

size_t LogJournal::write(const std::string& lines, const std::optional<FileVersion>& base) {
    std::string text;
    if (base) text = nlohmann::json{{"base", {{"size", base->size}, {"checksum", base->checksumText()}}}}.dump() + "\n";
    text += lines;
    if (base) {
        // A journal of an earlier file would be stale: this one begins anew.
        file_.write(text, true);
    } else {
        // Without its lines before, a journal is no use: the file is written whole instead.
        file_.append(text, true, {});
    }
    return text.size();
}

void LogJournal::remove() {
    try {
        file_.remove();
    } catch (const FileError&) {
        // Stale: its stamp no longer matches the file.
    }
}

}  // namespace qg
