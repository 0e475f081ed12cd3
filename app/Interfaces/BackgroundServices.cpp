#include "app/Interfaces/BackgroundServices.hpp"

#include "Index/IndexRefresher.hpp"

#include <QObject>

#include <chrono>

namespace qg {

namespace {
constexpr auto debounce = std::chrono::seconds(5);
constexpr auto period = std::chrono::seconds(1800);
}  // namespace

BackgroundServices::BackgroundServices(std::shared_ptr<IndexProgress> progress) : progress_(std::move(progress)) {}

// The refresher stops before the object its rebuilds are delivered to goes.
BackgroundServices::~BackgroundServices() { refresher_.reset(); }

SignalIndex BackgroundServices::buildIndex(const BrowserCatalog& catalog, const AppSettings& settings) {
    return settings.indexBuilder().build(catalog, std::chrono::system_clock::now(), progress_, &indexReads_);
}

void BackgroundServices::startRefresher(const std::vector<std::filesystem::path>& folders,
                                        std::function<void()> rebuild) {
    refresher_.reset();
    if (!mainThread_) mainThread_ = std::make_unique<QObject>();
    refresher_ = std::make_unique<IndexRefresher>(debounce, period, [target = mainThread_.get(), rebuild] {
        QMetaObject::invokeMethod(target, rebuild, Qt::QueuedConnection);
    });
    refresher_->start(folders);
}

}  // namespace qg
