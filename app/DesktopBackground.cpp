/*
 * Runs the popularity refresh and reports a failure as text instead of letting the exception
 * through.
 */
#include "app/DesktopBackground.hpp"

namespace qg {

namespace {
constexpr std::chrono::seconds popularityMaxAge{86400};
}

DesktopBackground::DesktopBackground(QuillgatePaths paths) : paths_(std::move(paths)) {}

std::optional<std::string> DesktopBackground::refreshPopularity(bool force, const AppSettings&) {
    std::shared_ptr<PopularityUpdater> updater;
    {
        // The lock covers making the updater, not the refresh, so a slow download does not hold
        // the mutex; the copied shared pointer is used outside it.
        std::lock_guard lock(mutex_);
        if (!updater_) updater_ = std::make_shared<PopularityUpdater>(PopularityStore{paths_.popularity()});
        updater = updater_;
    }
    try {
        if (force)
            updater->refresh();
        else
            updater->refreshIfStale(popularityMaxAge);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

}  // namespace qg
