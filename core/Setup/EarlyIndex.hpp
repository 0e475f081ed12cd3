#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Index/IndexProgress.hpp"
#include "Index/SignalIndex.hpp"
#include "Settings/AppSettings.hpp"
#include "Settings/QuillgatePaths.hpp"

#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace qg {

// The first signal index, begun on a thread of its own before the application is put
// together: reading the browsers' data is the longest step of a start, and none of it
// waits for the window system. The model's first build takes it over when the index
// was built from the catalog and settings the model has loaded; otherwise (a file
// changed in between, or a load failed) the model builds its own.
class EarlyIndex {
  public:
    // The build notes its reads in `progress`.
    static std::shared_ptr<EarlyIndex> begin(const QuillgatePaths& paths,
                                             std::shared_ptr<IndexProgress> progress = nullptr);
    ~EarlyIndex();

    // The index, once built, when it was built from this catalog and these settings;
    // nothing after the first call.
    std::optional<SignalIndex> take(const BrowserCatalog& catalog, const AppSettings& settings);

  private:
    struct Built {
        BrowserCatalog catalog;
        AppSettings settings;
        SignalIndex index;
    };
    static std::optional<Built> build(const QuillgatePaths& paths, const std::shared_ptr<IndexProgress>& progress);

    std::mutex mutex_;
    std::future<std::optional<Built>> built_;
};

}  // namespace qg
