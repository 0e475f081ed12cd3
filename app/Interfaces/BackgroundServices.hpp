#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Index/IndexProgress.hpp"
#include "Index/IndexReads.hpp"
#include "Index/SignalIndex.hpp"
#include "Settings/AppSettings.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace qg {

class IndexRefresher;

// The services the model keeps running: hot keys, copied-link cleaning, the signal
// index with its refresher, and the site-popularity list. The signal index is read
// here from the browsers' databases; the other services are the desktop's.
class BackgroundServices {
  public:
    // `progress` is where index builds note what they read (EarlyIndex shares it).
    explicit BackgroundServices(std::shared_ptr<IndexProgress> progress = std::make_shared<IndexProgress>());
    virtual ~BackgroundServices();
    virtual void applyHotKeys(const AppSettings& settings) = 0;
    virtual void setClipboardWatching(bool on) = 0;
    // Runs on a worker thread; must not touch the model. Notes its reads in `indexProgress`,
    // and reads again only the databases that changed since the last build.
    virtual SignalIndex buildIndex(const BrowserCatalog& catalog, const AppSettings& settings);
    // What the index builds are reading now.
    const std::shared_ptr<IndexProgress>& indexProgress() const { return progress_; }
    // (Re)starts watching the folders; `rebuild` is called on the main thread 5 s after
    // the last change of a burst, and every 30 minutes. Called on the main thread.
    virtual void startRefresher(const std::vector<std::filesystem::path>& folders, std::function<void()> rebuild);
    // Brings the popularity list up to date when it is stale (or always when forced);
    // the error text when that failed.
    virtual std::optional<std::string> refreshPopularity(bool force, const AppSettings& settings) = 0;

  private:
    std::shared_ptr<IndexProgress> progress_;
    IndexReads indexReads_;
    std::unique_ptr<QObject> mainThread_;  // where the refresher's rebuilds are delivered
    std::unique_ptr<IndexRefresher> refresher_;
};

}  // namespace qg
