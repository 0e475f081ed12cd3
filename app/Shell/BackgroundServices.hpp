#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Index/SignalIndex.hpp"
#include "Settings/AppSettings.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The services the model keeps running: hot keys, copied-link cleaning, the signal
// index with its refresher, and the site-popularity list. The stand-in builds an
// empty index and otherwise does nothing.
class BackgroundServices {
  public:
    virtual ~BackgroundServices() = default;
    virtual void applyHotKeys(const AppSettings& settings) { (void)settings; }
    virtual void setClipboardWatching(bool on) { (void)on; }
    // Runs on a worker thread; must not touch the model.
    virtual SignalIndex buildIndex(const BrowserCatalog& catalog, const AppSettings& settings) {
        (void)catalog, (void)settings;
        return {};
    }
    // (Re)starts watching the folders; `rebuild` is called on the main thread after a change.
    virtual void startRefresher(const std::vector<std::filesystem::path>& folders, std::function<void()> rebuild) {
        (void)folders, (void)rebuild;
    }
    // Brings the popularity list up to date when it is stale (or always when forced);
    // the error text when that failed.
    virtual std::optional<std::string> refreshPopularity(bool force, const AppSettings& settings) {
        (void)force, (void)settings;
        return std::nullopt;
    }
};

}  // namespace qg
