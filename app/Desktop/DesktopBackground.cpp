/*
 * Supplies the running application's index, hot keys, copied-link cleaning and popularity list. An
 * index begun early is offered to the first build, and the base class builds one when it is not
 * used. A clipboard change queues one look, which ends in the watcher's check. The mutex covers
 * only the hand-over of the early index and the making of the updater; the slow work runs outside
 * it.
 */
#include "app/Desktop/DesktopBackground.hpp"

#include "Setup/EarlyIndex.hpp"
#include "app/Platform/WatchedClipboard.hpp"

#include <QTimer>

#include <cstdio>

namespace qg {

namespace {
constexpr std::chrono::seconds popularityMaxAge{86400};
}  // namespace

DesktopBackground::DesktopBackground(QuillgatePaths paths, std::shared_ptr<IndexProgress> progress)
    : BackgroundServices(std::move(progress)), paths_(std::move(paths)) {}

DesktopBackground::~DesktopBackground() = default;

void DesktopBackground::setEarlyIndex(std::shared_ptr<EarlyIndex> early) {
    std::lock_guard lock(mutex_);
    early_ = std::move(early);
}

SignalIndex DesktopBackground::buildIndex(const BrowserCatalog& catalog, const AppSettings& settings) {
    std::shared_ptr<EarlyIndex> early;
    {
        std::lock_guard lock(mutex_);
        // Moving it out leaves the member null, so a later build goes straight to the base class,
        // even if this index is refused.
        early = std::move(early_);
    }
    if (early)
        if (auto index = early->take(catalog, settings)) return std::move(*index);
    return BackgroundServices::buildIndex(catalog, settings);
}

void DesktopBackground::setHotKeyActions(std::function<void()> launcher, std::function<void()> bounce) {
    launcherAction_ = std::move(launcher);
    bounceAction_ = std::move(bounce);
}

void DesktopBackground::applyHotKeys(const AppSettings& settings) {
    if (!hotKeys_) hotKeys_ = DesktopPlatform::current().hotKeys();
    hotKeys_->apply(settings, launcherAction_, bounceAction_);
}

void DesktopBackground::setClipboardWatching(bool on) {
    if (on == (watcher_ != nullptr)) return;  // the watcher keeps what it has seen
    // The watcher refers to the clipboard object, so it goes first.
    watcher_.reset();
    clipboard_.reset();  // a look still queued goes with it
    // The queued call that would clear this flag is dropped with its context object; left set, it
    // would block every look after switching on again.
    lookPending_ = false;
    if (!on) return;
    clipboard_ = WatchedClipboard::open();
    watcher_ = std::make_unique<ClipboardWatcher>(*clipboard_);
    // Looked at once the change has been delivered, not inside Qt's report of it; changes
    // that come together are looked at once.
    QObject::connect(clipboard_.get(), &WatchedClipboard::changed, clipboard_.get(), [this] {
        if (lookPending_) return;
        lookPending_ = true;
        QMetaObject::invokeMethod(
            clipboard_.get(),
            [this] {
                // Cleared before the look, so a change reported during the check queues another
                // one.
                lookPending_ = false;
                tick();
            },
            Qt::QueuedConnection);
    });
}

void DesktopBackground::tick() {
    // Keeps a check from starting inside a running one.
    if (checking_ || !watcher_) return;
    checking_ = true;
    watcher_->check();
    checking_ = false;
}

std::optional<std::string> DesktopBackground::refreshPopularity(bool force, const AppSettings&) {
    std::shared_ptr<PopularityUpdater> updater;
    {
        std::lock_guard lock(mutex_);
        if (!updater_) updater_ = std::make_shared<PopularityUpdater>(PopularityStore{paths_.popularity()});
        // The local copy shares ownership, so the refresh needs no lock.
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
