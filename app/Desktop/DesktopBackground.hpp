#pragma once

#include "LinkPrep/ClipboardCleaning.hpp"
#include "Popularity/PopularityUpdater.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "app/Interfaces/BackgroundServices.hpp"
#include "app/Platform/DesktopPlatform.hpp"

#include <functional>
#include <memory>
#include <mutex>

namespace qg {

class EarlyIndex;

class WatchedClipboard;

// The background services of the running application: the site-popularity list,
// kept in the data folder and downloaded when stale; the two global hot keys; and
// copied-link cleaning, one look at the clipboard after each change of it while it is on
// (nothing runs while the clipboard stays as it is).
class DesktopBackground : public BackgroundServices {
  public:
    DesktopBackground(QuillgatePaths paths, std::shared_ptr<IndexProgress> progress);
    ~DesktopBackground() override;

    // What the hot keys do; set before the model starts.
    void setHotKeyActions(std::function<void()> launcher, std::function<void()> bounce);

    // The first index, begun before the model was put together: the first build takes it
    // when it fits the catalog and settings the model has loaded.
    void setEarlyIndex(std::shared_ptr<EarlyIndex> early);
    SignalIndex buildIndex(const BrowserCatalog& catalog, const AppSettings& settings) override;

    void applyHotKeys(const AppSettings& settings) override;
    void setClipboardWatching(bool on) override;
    // Refreshes when older than a day (always when forced); the failure's text.
    std::optional<std::string> refreshPopularity(bool force, const AppSettings& settings) override;

  private:
    void tick();

    QuillgatePaths paths_;
    std::mutex mutex_;
    std::shared_ptr<PopularityUpdater> updater_;  // made when first needed
    std::shared_ptr<EarlyIndex> early_;

    std::function<void()> launcherAction_, bounceAction_;
    std::unique_ptr<SessionHotKeys> hotKeys_;  // made at the first registration

    std::unique_ptr<WatchedClipboard> clipboard_;
    std::unique_ptr<ClipboardWatcher> watcher_;
    bool checking_ = false;
    bool lookPending_ = false;
};

}  // namespace qg
