#include "HandOff/LaunchInbox.hpp"

#include "Support/AtomicFile.hpp"
#include "Support/Json.hpp"
#include "Support/Unicode.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <unordered_set>

namespace qg {

namespace fs = std::filesystem;

namespace {

// Files of the first version were one JSON document rewritten whole; they are still read.
constexpr int wholeVersion = 1;
// A file that has grown past this with removals is written anew with what it still holds.
constexpr off_t compactFrom = 64 << 10;

// Text that is valid UTF-8 as a JSON string; other text escaped (see LaunchInbox).
nlohmann::json textJSON(const std::string& text) {
    if (Unicode::isValidUTF8(text)) return text;
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string escaped;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || c == '%') {
            escaped += '%';
            escaped += digits[byte >> 4];
            escaped += digits[byte & 0x0F];
        } else {
            escaped += c;
        }
    }
    return {{"escaped", escaped}};
}

std::string textFrom(const nlohmann::json& j) {
    if (j.is_string()) return j.get<std::string>();
    const auto escaped = j.at("escaped").get<std::string>();
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::runtime_error("bad escape");
    };
    std::string text;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            text += escaped[i];
            continue;
        }
        if (i + 2 >= escaped.size()) throw std::runtime_error("bad escape");
        text += char(digit(escaped[i + 1]) << 4 | digit(escaped[i + 2]));
        i += 2;
    }
    return text;
}

nlohmann::json toJSON(const LaunchInbox::Entry& entry) {
    nlohmann::json j;
    j["id"] = entry.id;
    j["receivedAt"] = Time::toReferenceSeconds(entry.receivedAt);
    j["workingDirectory"] = textJSON(entry.launch.workingDirectory);
    auto& arguments = j["arguments"] = nlohmann::json::array();
    for (const auto& argument : entry.launch.arguments) arguments.push_back(textJSON(argument));
    if (!entry.launch.id.empty()) j["launchID"] = textJSON(entry.launch.id);
    if (entry.sourceApp) j["sourceApp"] = textJSON(*entry.sourceApp);
    if (!entry.boot.empty()) j["boot"] = textJSON(entry.boot);
    return j;
}

LaunchInbox::Entry fromJSON(const nlohmann::json& j) {
    LaunchInbox::Entry entry;
    entry.id = j.at("id").get<uint64_t>();
    entry.receivedAt = Time::fromReferenceSeconds(j.at("receivedAt").get<double>());
    entry.launch.workingDirectory = textFrom(j.at("workingDirectory"));
    for (const auto& argument : j.at("arguments")) entry.launch.arguments.push_back(textFrom(argument));
    if (j.contains("sourceApp")) entry.sourceApp = textFrom(j.at("sourceApp"));
    if (j.contains("launchID")) entry.launch.id = textFrom(j.at("launchID"));
    if (j.contains("boot")) entry.boot = textFrom(j.at("boot"));
    return entry;
}

std::string addedLine(const LaunchInbox::Entry& entry) { return nlohmann::json{{"add", toJSON(entry)}}.dump() + "\n"; }

// Deeper than any text of ours nests: not read (a deep enough one would exhaust the reader).
bool nestsTooDeep(std::string_view text) {
    constexpr size_t deepest = 16;
    return Json::nesting(text, deepest) > deepest;
}

// What a file holds: its entries, and how many of its lines could not be read.
struct Contents {
    std::vector<LaunchInbox::Entry> entries;
    size_t unread = 0;
};

// A document of the first version, or lines that add entries and take them out again,
// each read on its own: a line that does not read (damaged, or cut short by a write that
// was stopped) is counted and left out.
Contents parse(const std::string& text) {
    Contents out;
    auto& entries = out.entries;
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return out;
    if (text.compare(start, 2, "{\"") == 0 && !nestsTooDeep(text)) {
        // One document, when the text parses as one with the launches of the first version.
        auto doc = nlohmann::json::parse(text, nullptr, false);
        if (!doc.is_discarded() && doc.is_object() && doc.contains("launches")) {
            if (doc.at("version").get<int>() != wholeVersion) throw std::runtime_error("unknown version");
            for (const auto& j : doc.at("launches")) entries.push_back(fromJSON(j));
            return out;
        }
    }
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = std::min(text.find('\n', from), text.size());
        const std::string_view line(text.data() + from, end - from);
        from = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        try {
            if (nestsTooDeep(line)) throw std::runtime_error("nested too deep");
            auto j = nlohmann::json::parse(line);
            if (auto add = j.find("add"); add != j.end() && j.size() == 1) {
                entries.push_back(fromJSON(*add));
            } else {
                const auto done = j.at("done").get<std::vector<uint64_t>>();
                const std::unordered_set<uint64_t> gone(done.begin(), done.end());
                std::erase_if(entries, [&](const LaunchInbox::Entry& e) { return gone.count(e.id) > 0; });
            }
        } catch (const std::exception&) {
            ++out.unread;
        }
    }
    return out;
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

namespace {
// Told of what was found in the place of a file of the inbox and set aside.
void sayAside(const std::string& said) { std::fprintf(stderr, "quillgate: %s\n", said.c_str()); }
}  // namespace

LaunchInbox::LaunchInbox(fs::path file, fs::path spare)
    : file_(std::move(file)), lines_(file_, sayAside), spare_(std::move(spare), sayAside) {
    // The file's entries; whether it is to be written anew with them.
    const bool rewrite = [&] {
        std::optional<std::string> text;
        Contents contents;
        try {
            // What is no regular file in its place (a symbolic link, wherever it leads) holds
            // no launches of ours, and goes aside as it is: never read or written through.
            if (auto said = lines_.setAsideWhatIsNoFile()) loadError_ = *said;
            text = AtomicFile::read(file_, 64u << 20, AtomicFile::Links::refuse);
            if (!text) return false;
            contents = parse(*text);
        } catch (const std::exception& error) {
            const bool named = dynamic_cast<const FileError*>(&error) != nullptr;
            loadError_ = named ? std::string(error.what()) : file_.filename().string() + ": " + error.what();
            // Never written over unread.
            if (auto aside = AtomicFile::moveAside(file_)) *loadError_ += " (set aside as " + aside->string() + ")";
            return false;
        }
        entries_ = std::move(contents.entries);
        if (contents.unread > 0) {
            // What could not be read goes aside as it was; the rest is written anew.
            const std::string lines = contents.unread == 1 ? "1 line" : std::to_string(contents.unread) + " lines";
            auto aside = AtomicFile::moveAside(file_);
            loadError_ = file_.string() + ": " + lines + " could not be read (damaged, or cut short)" +
                         (aside ? ", so the file was set aside as " + aside->string()
                                : "; the file could not be set aside, so it is left as it is") +
                         "; the launches of the lines that could be read are kept";
            if (!aside) return false;
        }
        // What the file holds besides its entries (their removals, a line cut short) goes
        // now, so that this run appends to whole lines.
        return !text->empty();
    }();
    // The launches the file could not take follow its own.
    bool spareHolds = false;
    if (!spare_.path().empty()) try {
            if (auto text = AtomicFile::read(spare_.path(), 64u << 20, AtomicFile::Links::refuse)) {
                spareHolds = !text->empty();
                std::unordered_set<uint64_t> known;
                for (const auto& entry : entries_) known.insert(entry.id);
                for (auto& entry : parse(*text).entries)
                    if (known.insert(entry.id).second) {
                        spared_.insert(entry.id);
                        unfiled_.insert(entry.id);
                        entries_.push_back(std::move(entry));
                    }
            }
        } catch (const std::exception&) {}  // none of ours: it kept nothing
    for (const auto& entry : entries_) nextID_ = std::max(nextID_, entry.id + 1);
    if (!rewrite && !spareHolds) return;
    try {
        writeWhole();
    } catch (const std::exception&) {
        rewrite_ = true;  // tried again with the next change
    }
}

std::string LaunchInbox::wholeText(const std::vector<Entry>& entries) {
    std::string lines;
    for (const auto& entry : entries) lines += addedLine(entry);
    return lines;
}

void LaunchInbox::writeWhole() {
    lines_.write(wholeText(entries_), true);
    unfiled_.clear();
    if (spare_.path().empty()) return;
    // The file holds every entry: the spare file has done its part.
    try {
        spare_.remove();
        spared_.clear();
    } catch (const FileError&) {
        // Its entries are in both: their removals go to both.
    }
}

std::vector<uint64_t> LaunchInbox::add(std::vector<Entry> entries, std::optional<FileError>* spared) {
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
    const auto newEntries = [&](const std::function<bool(const Entry&)>& kept) {
        std::vector<Entry> all;
        std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(all), kept);
        all.insert(all.end(), entries.begin(), entries.end());
        return wholeText(all);
    };
    try {
        // In place of what is no file to append to, or after a failed write, the file is
        // written anew with these entries.
        auto whole = [&] { return newEntries([](const Entry&) { return true; }); };
        if (rewrite_) {
            lines_.write(whole(), true);
            rewrite_ = false;
        } else {
            lines_.append(lines, true, whole);
        }
    } catch (const FileError& error) {
        if (spare_.path().empty()) throw;
        // What the spare file holds, should it be written anew.
        auto whole = [&] { return newEntries([this](const Entry& entry) { return spared_.count(entry.id) > 0; }); };
        try {
            spare_.append(lines, true, whole);
        } catch (const FileError& also) {
            throw FileError(std::string(error.what()) + "; nor could they be kept in " + spare_.path().string() + ": " +
                                also.what(),
                            error.code());
        }
        spared_.insert(ids.begin(), ids.end());
        unfiled_.insert(ids.begin(), ids.end());
        if (spared) spared->emplace(error);
    }
    entries_.insert(entries_.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    nextID_ = id;
    return ids;
}

void LaunchInbox::removeSpared(const std::vector<uint64_t>& ids) {
    std::vector<uint64_t> gone;
    for (const auto id : ids)
        if (spared_.erase(id)) gone.push_back(id);
    if (gone.empty()) return;
    if (spared_.empty()) {
        spare_.remove();
        return;
    }
    spare_.append(nlohmann::json{{"done", gone}}.dump() + "\n", false, [&] {
        std::vector<Entry> left;
        for (const auto& entry : entries_)
            if (spared_.count(entry.id)) left.push_back(entry);
        return wholeText(left);
    });
}

void LaunchInbox::remove(const std::vector<uint64_t>& ids) {
    std::lock_guard lock(mutex_);
    const std::unordered_set<uint64_t> gone(ids.begin(), ids.end());
    std::vector<uint64_t> removed;
    bool filed = false;  // the file holds one of them
    for (const auto& entry : entries_)
        if (gone.count(entry.id)) {
            removed.push_back(entry.id);
            filed = unfiled_.erase(entry.id) == 0 || filed;
        }
    if (removed.empty() && !rewrite_) return;
    std::erase_if(entries_, [&](const Entry& entry) { return gone.count(entry.id) > 0; });
    // Those the spare file kept leave it; where it cannot be written, the file is written
    // anew with what the inbox holds, and the spare file goes then.
    std::optional<FileError> spareFailed;
    try {
        removeSpared(removed);
    } catch (const FileError& error) {
        spareFailed.emplace(error);
    }
    // Not waited for: an entry the disk loses again brings no link the log holds as settled.
    try {
        struct stat info {};
        if (rewrite_ || (::stat(file_.c_str(), &info) == 0 && info.st_size > compactFrom && !entries_.empty())) {
            rewrite_ = true;
            writeWhole();
        } else if (entries_.empty()) {
            // Emptied rather than removed: the next entry needs no change to the folder.
            lines_.empty();
        } else if (filed) {
            lines_.append(nlohmann::json{{"done", removed}}.dump() + "\n", false, [&] { return wholeText(entries_); });
        }
    } catch (...) {
        rewrite_ = true;
        throw;
    }
    rewrite_ = spareFailed.has_value();
    if (spareFailed) throw *spareFailed;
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
        for (const auto& entry : parse(*text).entries)
            if (entry.launch.id == launchID) return true;
    } catch (const std::exception&) {}  // an inbox that cannot be read holds nothing this run can hand over
    return false;
}

}  // namespace qg
