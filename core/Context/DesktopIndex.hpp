#pragma once

#include "Catalog/DesktopEntry.hpp"
#include "Context/ProcessTree.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// The desktop entries of this user, looked up by id and by the program a running
// process is: who sent a link, which application is in front, what is installed.
class DesktopIndex {
  public:
    DesktopIndex() = default;
    explicit DesktopIndex(std::vector<DesktopEntry> entries);
    static DesktopIndex load(const std::vector<std::filesystem::path>& applicationFolders);
    // The application folders of this process's environment and home.
    static std::vector<std::filesystem::path> applicationFolders();

    const DesktopEntry* find(const std::string& id) const;
    bool contains(const std::string& id) const { return find(id) != nullptr; }
    const std::vector<DesktopEntry>& entries() const { return entries_; }

    // The program an entry's Exec starts ("env NAME=value ..." skipped); empty when none.
    static std::string program(const DesktopEntry& entry);
    // The entry whose program is the process's: first one whose program path is the
    // process's executable, argv[0] or script, then one whose program's file name is
    // one of the process's names; within each, shown entries first, then folder order.
    const DesktopEntry* entryForProcess(const ProcessInfo& process) const;
    // The entry a Wayland window's app id names: the entry of that id (a trailing
    // ".desktop" dropped), else one whose id or program's file name is the app id in
    // another case (XWayland windows give their class, "Chromium"); shown entries first.
    const DesktopEntry* entryForAppID(std::string_view appID) const;

  private:
    // A file as stat() names it, symbolic links followed.
    using FileID = std::pair<std::uint64_t, std::uint64_t>;
    static std::optional<FileID> fileID(const std::string& path);

    std::vector<DesktopEntry> entries_;
    std::map<std::string, size_t> byID_;
    // The file each entry's program is, found once when the index is made: matching a
    // process compares its files with these, not every entry's path with every process's.
    std::vector<std::optional<FileID>> programFiles_;
};

// Keeps one index and reads the folders again when one of them changed.
class DesktopIndexCache {
  public:
    explicit DesktopIndexCache(std::vector<std::filesystem::path> folders = DesktopIndex::applicationFolders());
    const DesktopIndex& current();

  private:
    std::vector<std::filesystem::file_time_type> readStamps() const;
    std::vector<std::filesystem::path> folders_;
    std::vector<std::filesystem::file_time_type> stamps_;
    DesktopIndex index_;
    bool loaded_ = false;
};

}  // namespace qg
