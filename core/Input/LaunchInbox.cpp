#include "Input/LaunchInbox.hpp"

#include "Support/AtomicFile.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace qg {

namespace fs = std::filesystem;

namespace {

// Files of the first version were one JSON document rewritten whole; they are still read.
constexpr int wholeVersion = 1;
// A file that has grown past this with removals is written anew with what it still holds.
constexpr off_t compactFrom = 64 << 10;

nlohmann::json toJSON(const LaunchInbox::Entry& entry) {
    nlohmann::json j;
    j["id"] = entry.id;
    j["receivedAt"] = Time::toReferenceSeconds(entry.receivedAt);
    j["workingDirectory"] = entry.launch.workingDirectory;
    j["arguments"] = entry.launch.arguments;
    if (!entry.launch.id.empty()) j["launchID"] = entry.launch.id;
    if (entry.sourceApp) j["sourceApp"] = *entry.sourceApp;
    if (!entry.boot.empty()) j["boot"] = entry.boot;
    return j;
}

LaunchInbox::Entry fromJSON(const nlohmann::json& j) {
    LaunchInbox::Entry entry;
    entry.id = j.at("id").get<uint64_t>();
    entry.receivedAt = Time::fromReferenceSeconds(j.at("receivedAt").get<double>());
    entry.launch.workingDirectory = j.at("workingDirectory").get<std::string>();
    entry.launch.arguments = j.at("arguments").get<std::vector<std::string>>();
    if (j.contains("sourceApp")) entry.sourceApp = j.at("sourceApp").get<std::string>();
    if (j.contains("launchID")) entry.launch.id = j.at("launchID").get<std::string>();
    if (j.contains("boot")) entry.boot = j.at("boot").get<std::string>();
    return entry;
}

std::string addedLine(const LaunchInbox::Entry& entry) { return nlohmann::json{{"add", toJSON(entry)}}.dump() + "\n"; }

std::string errnoText(const std::string& what, const fs::path& file) {
    return what + " " + file.string() + ": " + std::strerror(errno);
}

// The entries a file holds: a document of the first version, or lines that add entries
// and take them out again. A last line cut short (a write that was stopped) adds nothing.
std::vector<LaunchInbox::Entry> parse(const std::string& text) {
    std::vector<LaunchInbox::Entry> entries;
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return entries;
    if (text.find('\n', start) == std::string::npos || text.compare(start, 2, "{\"") == 0) {
        // One document, when the text parses as one with the launches of the first version.
        auto doc = nlohmann::json::parse(text, nullptr, false);
        if (!doc.is_discarded() && doc.is_object() && doc.contains("launches")) {
            if (doc.at("version").get<int>() != wholeVersion) throw std::runtime_error("unknown version");
            for (const auto& j : doc.at("launches")) entries.push_back(fromJSON(j));
            return entries;
        }
    }
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = text.find('\n', from);
        if (end == std::string::npos) break;  // cut short
        const std::string_view line(text.data() + from, end - from);
        from = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        auto j = nlohmann::json::parse(line);
        if (auto add = j.find("add"); add != j.end()) {
            entries.push_back(fromJSON(*add));
        } else {
            const auto done = j.at("done").get<std::vector<uint64_t>>();
            const std::unordered_set<uint64_t> gone(done.begin(), done.end());
            std::erase_if(entries, [&](const LaunchInbox::Entry& e) { return gone.count(e.id) > 0; });
        }
    }
    return entries;
}

}  // namespace

const std::string& LaunchInbox::bootID() {
    static const std::string id = [] {
        std::string text;
        try {
            text = AtomicFile::read("/proc/sys/kernel/random/boot_id", 4096).value_or("");
        } catch (const std::exception&) {}
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }();
    return id;
}

LaunchInbox::LaunchInbox(fs::path file) : file_(std::move(file)) {
    std::optional<std::string> text;
    try {
        text = AtomicFile::read(file_);
        if (!text) return;
        entries_ = parse(*text);
    } catch (const std::exception& error) {
        entries_.clear();
        AtomicFile::moveAside(file_);  // never written over unread
        const bool named = dynamic_cast<const FileError*>(&error) != nullptr;
        loadError_ = named ? std::string(error.what()) : file_.filename().string() + ": " + error.what();
        return;
    }
    for (const auto& entry : entries_) nextID_ = std::max(nextID_, entry.id + 1);
    // What the file holds besides its entries (their removals, a line cut short) goes now,
    // so that this run appends to whole lines.
    if (text->empty()) return;
    try {
        writeWhole();
    } catch (const std::exception&) {
        rewrite_ = true;  // tried again with the next change
    }
}

void LaunchInbox::writeWhole() const {
    std::string lines;
    for (const auto& entry : entries_) lines += addedLine(entry);
    AtomicFile::write(file_, lines);
    syncFolder();  // the new file is there once its folder says so
}

void LaunchInbox::syncFolder() const {
    int fd = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool LaunchInbox::append(const std::string& lines, bool durably) {
    bool began = false;
    // Never waits on a pipe put in the file's place; what is no regular file is written over.
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(file_.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        AtomicFile::createFolder(file_.parent_path());
        fd = ::open(file_.c_str(), flags | O_CREAT | O_EXCL, 0600);
        began = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = ::open(file_.c_str(), flags);
    }
    // A symbolic link that loops, or a pipe nobody reads, holds nothing to append to.
    if (fd < 0 && (errno == ELOOP || errno == ENXIO)) return false;
    if (fd < 0) throw FileError(errnoText("Could not write", file_), errno);
    struct stat info {};
    const bool sized = ::fstat(fd, &info) == 0;
    if (sized && !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    if (!AtomicFile::writeAll(fd, lines) || (durably && ::fdatasync(fd) != 0)) {
        const int code = errno;
        auto message = errnoText("Could not write", file_);
        // A line written in part would spoil the next: taken back, or the file is written anew next time.
        if (!sized || ::ftruncate(fd, info.st_size) != 0) rewrite_ = true;
        ::close(fd);
        throw FileError(message, code);
    }
    ::close(fd);
    // A file this write began is on disk once its folder is.
    if (began && durably) syncFolder();
    return true;
}

std::vector<uint64_t> LaunchInbox::add(std::vector<Entry> entries) {
    std::lock_guard lock(mutex_);
    std::vector<uint64_t> ids;
    std::string lines;
    uint64_t id = nextID_;
    for (auto& entry : entries) {
        entry.id = id++;
        if (entry.boot.empty()) entry.boot = bootID();
        ids.push_back(entry.id);
        lines += addedLine(entry);
    }
    if (rewrite_ || !append(lines, true)) {
        // After a failed write, or in place of what is no file to append to, the file is
        // written anew with these entries.
        auto kept = entries_;
        entries_.insert(entries_.end(), entries.begin(), entries.end());
        try {
            writeWhole();
        } catch (...) {
            entries_ = std::move(kept);
            throw;
        }
        rewrite_ = false;
    } else {
        entries_.insert(entries_.end(), std::make_move_iterator(entries.begin()),
                        std::make_move_iterator(entries.end()));
    }
    nextID_ = id;
    return ids;
}

void LaunchInbox::remove(const std::vector<uint64_t>& ids) {
    std::lock_guard lock(mutex_);
    const std::unordered_set<uint64_t> gone(ids.begin(), ids.end());
    std::vector<uint64_t> removed;
    for (const auto& entry : entries_)
        if (gone.count(entry.id)) removed.push_back(entry.id);
    if (removed.empty() && !rewrite_) return;
    std::erase_if(entries_, [&](const Entry& entry) { return gone.count(entry.id) > 0; });
    // Not waited for: an entry the disk loses again brings no link the log holds as settled.
    try {
        struct stat info {};
        if (rewrite_ || (::stat(file_.c_str(), &info) == 0 && info.st_size > compactFrom && !entries_.empty())) {
            rewrite_ = true;
            writeWhole();
        } else if (entries_.empty()) {
            // Emptied rather than removed: the next entry needs no change to the folder.
            if (::truncate(file_.c_str(), 0) != 0 && errno != ENOENT)
                throw FileError(errnoText("Could not empty", file_), errno);
        } else if (!append(nlohmann::json{{"done", removed}}.dump() + "\n", false)) {
            writeWhole();
        }
    } catch (...) {
        rewrite_ = true;
        throw;
    }
    rewrite_ = false;
}

bool LaunchInbox::retry() {
    std::lock_guard lock(mutex_);
    if (!rewrite_) return true;
    try {
        writeWhole();
    } catch (const std::exception&) {
        return false;
    }
    rewrite_ = false;
    return true;
}

std::vector<LaunchInbox::Entry> LaunchInbox::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool LaunchInbox::holds(const std::string& launchID) const {
    if (launchID.empty()) return false;
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.launch.id == launchID; });
}

bool LaunchInbox::fileHolds(const fs::path& file, const std::string& launchID) {
    if (launchID.empty()) return false;
    try {
        auto text = AtomicFile::read(file);
        if (!text) return false;
        for (const auto& entry : parse(*text))
            if (entry.launch.id == launchID) return true;
    } catch (const std::exception&) {}  // an inbox that cannot be read holds nothing this run can hand over
    return false;
}

}  // namespace qg
