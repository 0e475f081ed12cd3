#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qg {

// Reports changes of the entries of some folders (not of their subfolders' entries).
// Destroying the watcher stops it; no report begins afterwards.
class DirectoryWatcher {
  public:
    // Called from the watcher's own thread, once per changed folder of a batch of events.
    using OnChange = std::function<void(const std::filesystem::path& folder)>;
    using Factory = std::function<std::unique_ptr<DirectoryWatcher>(const std::vector<std::filesystem::path>& folders,
                                                                    OnChange onChange)>;

    virtual ~DirectoryWatcher() = default;
    // The folders watched, symbolic links resolved, in the order given; folders that do
    // not exist or cannot be watched are left out.
    virtual const std::vector<std::filesystem::path>& paths() const = 0;

    // The system's watcher (inotify on Linux).
    static std::unique_ptr<DirectoryWatcher> system(const std::vector<std::filesystem::path>& folders,
                                                    OnChange onChange);
    // The system's watcher of the documents of these names in the folders, which are
    // written whole: a change is a document written and closed, created, renamed or
    // removed (or a folder moved or removed). Other files of the folders, and writes to a
    // file kept open, wake nothing. After changes of other files only, it reads no
    // events for a second: a document changed meanwhile is reported at its end.
    static std::unique_ptr<DirectoryWatcher> documents(const std::vector<std::filesystem::path>& folders,
                                                       std::vector<std::string> names, OnChange onChange);
};

}  // namespace qg
