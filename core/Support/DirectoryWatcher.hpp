#pragma once

#include <filesystem>
#include <functional>
#include <memory>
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
};

}  // namespace qg
