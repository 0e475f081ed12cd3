#include "Setup/EarlyIndex.hpp"

#include "Settings/SettingsStore.hpp"
#include "Setup/DesktopHandlers.hpp"
#include "Setup/RouterSetup.hpp"

#include <chrono>

namespace qg {

std::shared_ptr<EarlyIndex> EarlyIndex::begin(const QuillgatePaths& paths, std::shared_ptr<IndexProgress> progress) {
    auto early = std::make_shared<EarlyIndex>();
    early->built_ = std::async(std::launch::async, [paths, progress] { return build(paths, progress); });
    return early;
}

// A start that ends before the model took the index waits for the build.
EarlyIndex::~EarlyIndex() = default;

std::optional<EarlyIndex::Built> EarlyIndex::build(const QuillgatePaths& paths,
                                                   const std::shared_ptr<IndexProgress>& progress) {
    try {
        Built built;
        // As the model loads them: settings it cannot read are the defaults.
        try {
            built.settings = SettingsStore(paths.settings()).load();
        } catch (const std::exception&) {
            built.settings = AppSettings{};
        }
        built.catalog = RouterSetup::loadCatalog(paths, DesktopHandlers::current(), true);
        built.catalog.browserLevelOnly = false;
        built.index = built.settings.indexBuilder().build(built.catalog, std::chrono::system_clock::now(), progress);
        return built;
    } catch (const std::exception&) {
        return std::nullopt;  // the model builds the index itself
    }
}

std::optional<SignalIndex> EarlyIndex::take(const BrowserCatalog& catalog, const AppSettings& settings) {
    std::future<std::optional<Built>> future;
    {
        std::lock_guard lock(mutex_);
        if (!built_.valid()) return std::nullopt;
        future = std::move(built_);
    }
    std::optional<Built> built = future.get();
    if (!built) return std::nullopt;
    // What the index is made of: the builder's settings, and the profiles it read for
    // which targets.
    const IndexBuilder builder = settings.indexBuilder();
    if (!(builder == built->settings.indexBuilder()) ||
        builder.watchedFolders(catalog) != builder.watchedFolders(built->catalog) ||
        catalog.allTargets() != built->catalog.allTargets())
        return std::nullopt;
    return std::move(built->index);
}

}  // namespace qg
