#include "Support/DirectoryWatcher.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace qg {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t documentEvents =
    IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t watchedEvents = documentEvents | IN_MODIFY;
// After events of other files only, a documents watcher reads the next ones this much
// later: the folders it watches may have other files written several times a second (the
// log with every few links), and each read of them would wake its thread only to pass them by.
constexpr int passedByPauseMs = 1000;

class InotifyWatcher : public DirectoryWatcher {
  public:
    // With `names`, only the entries of those names count, as documents (documentEvents).
    InotifyWatcher(const std::vector<fs::path>& folders, OnChange onChange,
                   std::optional<std::vector<std::string>> names = std::nullopt)
        : onChange_(std::move(onChange)), names_(std::move(names)) {
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (inotify_ < 0 || wake_ < 0) return;
        for (const fs::path& folder : folders) {
            std::error_code ec;
            fs::path resolved = fs::canonical(folder, ec);
            if (ec || !fs::is_directory(resolved, ec)) continue;
            const int wd = ::inotify_add_watch(inotify_, resolved.c_str(), names_ ? documentEvents : watchedEvents);
            if (wd < 0) continue;
            if (!folders_.emplace(wd, resolved).second) continue;  // the same folder given twice
            paths_.push_back(resolved);
        }
        thread_ = std::thread([this] { run(); });
    }

    ~InotifyWatcher() override {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (inotify_ >= 0) ::close(inotify_);
        if (wake_ >= 0) ::close(wake_);
    }

    const std::vector<fs::path>& paths() const override { return paths_; }

  private:
    void run() {
        ::pthread_setname_np(::pthread_self(), "qg-watch");
        std::array<pollfd, 2> fds{pollfd{inotify_, POLLIN, 0}, pollfd{wake_, POLLIN, 0}};
        alignas(inotify_event) std::array<char, 16384> buffer{};
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            std::vector<int> changed;
            bool passedBy = false;
            for (;;) {
                const ssize_t got = ::read(inotify_, buffer.data(), buffer.size());
                if (got <= 0) break;
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                    at += ssize_t(sizeof(inotify_event) + event->len);
                    if (event->mask & IN_IGNORED) continue;
                    if (!counts(*event)) {
                        passedBy = true;
                        continue;
                    }
                    // Events were lost: any folder may have changed.
                    if (event->mask & IN_Q_OVERFLOW) {
                        changed.clear();
                        for (const auto& folder : folders_) changed.push_back(folder.first);
                        continue;
                    }
                    bool seen = false;
                    for (int wd : changed) seen = seen || wd == event->wd;
                    if (!seen) changed.push_back(event->wd);
                }
            }
            for (int wd : changed)
                if (auto it = folders_.find(wd); it != folders_.end()) onChange_(it->second);
            // The events that come meanwhile wait in the queue and are read together.
            if (passedBy && changed.empty() && !pauseUnlessStopped()) return;
        }
    }

    // Waits out the pause after events passed by; false when the watcher is stopping.
    bool pauseUnlessStopped() const {
        pollfd stop{wake_, POLLIN, 0};
        for (;;) {
            const int got = ::poll(&stop, 1, passedByPauseMs);
            if (got == 0) return true;
            if (got > 0) return false;
            if (errno != EINTR) return true;
        }
    }

    // Whether an event is one of a watched entry (or of the folder itself, or of events lost).
    bool counts(const inotify_event& event) const {
        if (!names_ || event.len == 0 || (event.mask & IN_Q_OVERFLOW)) return true;
        const std::string_view name(event.name);
        return std::find(names_->begin(), names_->end(), name) != names_->end();
    }

    OnChange onChange_;
    std::optional<std::vector<std::string>> names_;
    int inotify_ = -1;
    int wake_ = -1;
    std::map<int, fs::path> folders_;
    std::vector<fs::path> paths_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<DirectoryWatcher> DirectoryWatcher::system(const std::vector<fs::path>& folders, OnChange onChange) {
    return std::make_unique<InotifyWatcher>(folders, std::move(onChange));
}

std::unique_ptr<DirectoryWatcher> DirectoryWatcher::documents(const std::vector<fs::path>& folders,
                                                              std::vector<std::string> names, OnChange onChange) {
    return std::make_unique<InotifyWatcher>(folders, std::move(onChange), std::move(names));
}

}  // namespace qg
