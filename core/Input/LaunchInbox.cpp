#include "Input/LaunchInbox.hpp"

#include "Support/AtomicFile.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

namespace qg {

namespace fs = std::filesystem;

namespace {

constexpr int version = 1;

nlohmann::json toJSON(const LaunchInbox::Entry& entry) {
    nlohmann::json j;
    j["id"] = entry.id;
    j["receivedAt"] = Time::toReferenceSeconds(entry.receivedAt);
    j["workingDirectory"] = entry.launch.workingDirectory;
    j["arguments"] = entry.launch.arguments;
    if (!entry.launch.id.empty()) j["launchID"] = entry.launch.id;
    if (entry.sourceApp) j["sourceApp"] = *entry.sourceApp;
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
    return entry;
}

// The rename of a rewritten file is on disk once its folder is.
void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

LaunchInbox::LaunchInbox(fs::path file) : file_(std::move(file)) {
    try {
        auto text = AtomicFile::read(file_);
        if (!text) return;
        try {
            auto doc = nlohmann::json::parse(*text);
            if (doc.at("version").get<int>() != version) throw std::runtime_error("unknown version");
            for (const auto& j : doc.at("launches")) entries_.push_back(fromJSON(j));
        } catch (const std::exception& error) {
            entries_.clear();
            AtomicFile::moveAside(file_);
            loadError_ = file_.filename().string() + ": " + error.what();
            return;
        }
    } catch (const FileError& error) {
        AtomicFile::moveAside(file_);  // never written over unread
        loadError_ = error.what();
        return;
    }
    for (const auto& entry : entries_) nextID_ = std::max(nextID_, entry.id + 1);
}

void LaunchInbox::write(const std::vector<Entry>& entries) const {
    if (entries.empty()) {
        std::error_code ec;
        if (!fs::remove(file_, ec) && ec)
            throw FileError("Could not remove " + file_.string() + ": " + ec.message(), ec.value());
    } else {
        nlohmann::json launches = nlohmann::json::array();
        for (const auto& entry : entries) launches.push_back(toJSON(entry));
        nlohmann::json doc{{"version", version}, {"launches", std::move(launches)}};
        AtomicFile::write(file_, doc.dump());
    }
    syncFolder(file_.parent_path());
}

std::vector<uint64_t> LaunchInbox::add(std::vector<Entry> entries) {
    std::lock_guard lock(mutex_);
    std::vector<Entry> next = entries_;
    std::vector<uint64_t> ids;
    uint64_t id = nextID_;
    for (auto& entry : entries) {
        entry.id = id++;
        ids.push_back(entry.id);
        next.push_back(std::move(entry));
    }
    write(next);
    entries_ = std::move(next);
    nextID_ = id;
    unsaved_ = false;
    return ids;
}

void LaunchInbox::remove(const std::vector<uint64_t>& ids) {
    std::lock_guard lock(mutex_);
    const std::unordered_set<uint64_t> gone(ids.begin(), ids.end());
    std::vector<Entry> next;
    for (const auto& entry : entries_)
        if (!gone.count(entry.id)) next.push_back(entry);
    if (next.size() == entries_.size() && !unsaved_) return;
    entries_ = std::move(next);
    unsaved_ = true;
    write(entries_);
    unsaved_ = false;
}

bool LaunchInbox::retry() {
    std::lock_guard lock(mutex_);
    if (!unsaved_) return true;
    try {
        write(entries_);
    } catch (const std::exception&) {
        return false;
    }
    unsaved_ = false;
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
        auto doc = nlohmann::json::parse(*text);
        for (const auto& j : doc.at("launches"))
            if (j.contains("launchID") && j.at("launchID") == launchID) return true;
    } catch (const std::exception&) {}  // an inbox that cannot be read holds nothing this run can hand over
    return false;
}

}  // namespace qg
