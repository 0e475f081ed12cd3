#pragma once

#include "Popularity/PopularityUpdater.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "app/Shell/BackgroundServices.hpp"

#include <memory>
#include <mutex>

namespace qg {

// The background services of the running application: the site-popularity list,
// kept in the data folder and downloaded when stale. The other services keep the
// stand-in's behaviour.
class DesktopBackground : public BackgroundServices {
  public:
    explicit DesktopBackground(QuillgatePaths paths);

    // Refreshes when older than a day (always when forced); the failure's text.
    std::optional<std::string> refreshPopularity(bool force, const AppSettings& settings) override;

  private:
    QuillgatePaths paths_;
    std::mutex mutex_;
    std::shared_ptr<PopularityUpdater> updater_;  // made when first needed
};

}  // namespace qg
