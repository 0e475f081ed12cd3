#include "OpenTabs/ChromiumSession.hpp"

#include "Support/AtomicFile.hpp"
#include "Support/RegularFile.hpp"
#include "Support/Unicode.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace fs = std::filesystem;

namespace qg::ChromiumSession {

namespace {

std::uint32_t u32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

}  // namespace

std::optional<fs::path> currentSessionFile(const fs::path& profileDir) {
    std::optional<fs::path> newest;
    auto newestTime = fs::file_time_type::min();
    std::error_code ec;
    for (fs::directory_iterator it(profileDir / "Sessions", ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with("Session_")) continue;
        std::error_code timeError;
        auto time = it->last_write_time(timeError);
        if (timeError) time = fs::file_time_type::min();
        if (!newest || time > newestTime) {
            newest = it->path();
            newestTime = time;
        }
    }
    if (newest) return newest;
    auto current = profileDir / "Current Session";
    if (fs::exists(current, ec)) return current;
    return std::nullopt;
}

std::optional<std::string> readCapped(const fs::path& file) {
    try {
        auto opened = RegularFile::open(file);
        if (!opened) return std::nullopt;
        return opened->readBeginning(readCap);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

std::set<std::string> urls(const fs::path& profileDir) {
    auto file = currentSessionFile(profileDir);
    if (!file) return {};
    auto bytes = readCapped(*file);
    if (!bytes || bytes->empty()) return {};
    return urlsIn(*bytes);
}

std::set<std::string> urlsIn(std::string_view b) {
    std::set<std::string> found;
    const std::size_t n = b.size();
    if (n < 11) return found;
    std::size_t i = 4;
    while (i + 7 <= n) {
        if (b.substr(i, 4) == "http") {
            std::uint32_t length = u32(b, i - 4);
            if (length >= 10 && length <= 8192 && i + length <= n) {
                std::string_view text = b.substr(i, length);
                bool plain = std::none_of(text.begin(), text.end(), [](char c) {
                    auto u = static_cast<unsigned char>(c);
                    return u < 0x21 || u == 0x7F;
                });
                if ((text.starts_with("http://") || text.starts_with("https://")) && plain &&
                    Unicode::isValidUTF8(text)) {
                    found.emplace(text.substr(0, text.find('#')));
                    i += length;
                    continue;
                }
            }
        }
        ++i;
    }
    return found;
}

}  // namespace qg::ChromiumSession

namespace qg::ChromiumSessionFile {

namespace {

std::int32_t i32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return static_cast<std::int32_t>(value);
}

bool isPermissionError(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

std::string profileNames(const std::vector<std::string>& ids, const std::vector<BrowserProfile>& profiles) {
    std::string text;
    for (const auto& id : ids) {
        if (!text.empty()) text += ", ";
        auto found =
            std::find_if(profiles.begin(), profiles.end(), [&](const BrowserProfile& p) { return p.id == id; });
        text += found != profiles.end() ? found->name + " [" + id + "]" : id;
    }
    return text;
}

}  // namespace

std::set<std::int64_t> openWindowIDs(std::string_view b) {
    std::set<std::int64_t> open;
    if (b.size() < 8 || !b.starts_with("SNSS")) return open;
    std::map<std::int32_t, std::int32_t> windowOfTab;
    std::set<std::int32_t> closedTabs, closedWindows;
    std::size_t at = 8;
    while (at + 2 <= b.size()) {
        std::size_t length =
            static_cast<unsigned char>(b[at]) | static_cast<std::size_t>(static_cast<unsigned char>(b[at + 1])) << 8;
        if (length == 0 || at + 2 + length > b.size()) break;
        const auto command = static_cast<unsigned char>(b[at + 2]);
        const std::size_t payload = at + 3;
        if (command == 17 && length >= 5) {
            closedWindows.insert(i32(b, payload));
        } else if (command == 16 && length >= 5) {
            closedTabs.insert(i32(b, payload));
        } else if (command == 0 && length >= 9) {
            std::int32_t tab = i32(b, payload + 4);
            windowOfTab[tab] = i32(b, payload);
            closedTabs.erase(tab);
        }
        at += 2 + length;
    }
    for (const auto& [tab, window] : windowOfTab)
        if (!closedTabs.contains(tab) && !closedWindows.contains(window)) open.insert(window);
    return open;
}

Owners owners(const std::vector<BrowserProfile>& profiles) {
    Owners result;
    for (const auto& profile : profiles) {
        std::vector<std::string> names;
        std::error_code ec;
        fs::directory_iterator it(profile.path / "Sessions", ec);
        for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            auto name = it->path().filename().string();
            if (name.starts_with("Session_")) names.push_back(name);
        }
        if (ec) {
            (isPermissionError(ec) ? result.unreadable : result.noFile).push_back(profile.id);
            continue;
        }
        if (names.empty()) {
            result.noFile.push_back(profile.id);
            continue;
        }
        std::sort(names.rbegin(), names.rend());
        bool anyRead = false;
        for (const auto& name : names) {
            auto bytes = ChromiumSession::readCapped(profile.path / "Sessions" / name);
            if (!bytes) continue;
            anyRead = true;
            for (auto window : openWindowIDs(*bytes)) result.byWindow.emplace(window, profile.id);
        }
        if (!anyRead) result.unreadable.push_back(profile.id);
    }
    return result;
}

std::vector<std::string> notes(const Owners& owners, const std::vector<BrowserProfile>& profiles) {
    std::vector<std::string> result;
    if (!owners.unreadable.empty())
        result.push_back("session files unreadable for " + profileNames(owners.unreadable, profiles) +
                         " (check the permissions of the profile's Sessions folder)");
    if (!owners.noFile.empty())
        result.push_back("no session file yet for " + profileNames(owners.noFile, profiles) +
                         " (written a few seconds after a change, never while Chrome's \u201CRestore pages?\u201D "
                         "bubble is open)");
    return result;
}

}  // namespace qg::ChromiumSessionFile
