#pragma once

#include "Catalog/DesktopEntry.hpp"
#include "Context/ProcessTree.hpp"
#include "Support/DirectoryWatcher.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// What a window says of the program it belongs to; each empty when not said.
struct WindowClass {
    std::string applicationID;  // GTK's application id (X11) or the Wayland app id
    std::string instance;       // WM_CLASS: the instance name
    std::string className;      // WM_CLASS: the class name
    bool empty() const { return applicationID.empty() && instance.empty() && className.empty(); }
    bool operator==(const WindowClass&) const = default;
};

// The desktop entries of this user, looked up by id and by the program a running
// process is: who sent a link, which application is in front, what is installed.
class DesktopIndex {
  public:
    DesktopIndex() = default;
    // `currentDesktops` as XDG_CURRENT_DESKTOP gives them; nothing: this process's.
    explicit DesktopIndex(std::vector<DesktopEntry> entries, std::optional<std::string> currentDesktops = {});
    static DesktopIndex load(const std::vector<std::filesystem::path>& applicationFolders);
    // The application folders of this process's environment and home.
    static std::vector<std::filesystem::path> applicationFolders();

    const DesktopEntry* find(const std::string& id) const;
    bool contains(const std::string& id) const { return find(id) != nullptr; }
    const std::vector<DesktopEntry>& entries() const { return entries_; }

    // The program an entry's Exec starts ("env NAME=value ..." skipped); empty when none.
    static std::string program(const DesktopEntry& entry);
    // The arguments an entry's Exec gives its program (field codes left out).
    static std::vector<std::string> options(const DesktopEntry& entry);
    // The entry whose program is the process's: one whose program path is the process's
    // executable, argv[0] or script, or whose program's file name is one of the process's
    // names. Where several start it, the best of them: first the one the window of the
    // process names (`window`: its app id is the entry's id, its WM_CLASS the entry's
    // StartupWMClass, or its WM_CLASS the entry's id or that id's last part in another
    // case), then one whose program is the process's by path rather than by name, then
    // one whose Exec options the process was started with, before one without options of
    // its own, before one whose options it lacks ("mousepad --preferences" is the settings
    // dialog's); then entries shown on this desktop (not NoDisplay, OnlyShowIn and
    // NotShowIn agreeing); then folder order.
    const DesktopEntry* entryForProcess(const ProcessInfo& process, const WindowClass& window = {}) const;
    // The entry a window names without its process (a Wayland window's app id, an X11
    // window's application id and WM_CLASS): one the window names as above, or whose
    // program's file name is its app id or WM_CLASS in another case (XWayland windows
    // give their class, "Chromium"); the best of them as above, a trailing ".desktop"
    // of the app id dropped.
    const DesktopEntry* entryForWindow(const WindowClass& window) const;
    const DesktopEntry* entryForAppID(std::string_view appID) const {
        return entryForWindow({std::string(appID), {}, {}});
    }

  private:
    // A file as stat() names it, symbolic links followed.
    using FileID = std::pair<std::uint64_t, std::uint64_t>;
    static std::optional<FileID> fileID(const std::string& path);

    // A window's names as they are compared: in lower case, without ".desktop".
    struct WindowNames {
        std::string appID, className, instance;
        explicit WindowNames(const WindowClass& window);
    };
    // How well the window names entry `at`: 3 by app id, 2 by StartupWMClass (which an
    // app id may also name), 1 by WM_CLASS as the entry's id or its last part; 0 not at all.
    int windowFit(size_t at, const WindowNames& window) const;
    // The best of `candidates` (indexes with how well their program matched), by the
    // order `entryForProcess` tells; null when there are none.
    const DesktopEntry* best(const std::vector<std::pair<size_t, int>>& candidates, const WindowClass& window,
                             const ProcessInfo* process) const;

    std::vector<DesktopEntry> entries_;
    std::string currentDesktops_;
    std::map<std::string, size_t> byID_;
    // The file each entry's program is, found once when the index is made: matching a
    // process compares its files with these, not every entry's path with every process's.
    std::vector<std::optional<FileID>> programFiles_;
    // Each entry's id, its program's file name and its StartupWMClass in lower case, as
    // windows are compared with them.
    std::vector<std::string> lowerIDs_, lowerPrograms_, lowerStartupClasses_;
};

// Keeps one index and reads the folders again once one of them changed. The folders are
// watched (a folder not there yet through the nearest folder above it that is), so that
// asking for the index costs no look at the file system while nothing changed; a folder
// that cannot be watched has its time of change read at each call instead.
class DesktopIndexCache {
  public:
    explicit DesktopIndexCache(std::vector<std::filesystem::path> folders = DesktopIndex::applicationFolders(),
                               DirectoryWatcher::Factory watch = DirectoryWatcher::system);
    ~DesktopIndexCache();
    DesktopIndexCache(const DesktopIndexCache&) = delete;
    DesktopIndexCache& operator=(const DesktopIndexCache&) = delete;
    const DesktopIndex& current();

  private:
    struct Watch;
    std::vector<std::filesystem::file_time_type> readStamps() const;
    std::vector<std::filesystem::path> folders_;
    DirectoryWatcher::Factory watch_;
    std::shared_ptr<Watch> watching_;
    std::unique_ptr<DirectoryWatcher> watcher_;
    // The folders watched by none (all of them without a watcher) and their times of change.
    std::vector<std::filesystem::path> unwatched_;
    std::vector<std::filesystem::file_time_type> stamps_;
    DesktopIndex index_;
    bool loaded_ = false;
};

}  // namespace qg
