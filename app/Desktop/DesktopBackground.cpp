#include "app/Desktop/DesktopBackground.hpp"

#include "Setup/EarlyIndex.hpp"
#include "app/Platform/PortalShortcuts.hpp"
#include "app/Platform/WatchedClipboard.hpp"
#include "app/Platform/WaylandActivation.hpp"
#include "app/Platform/X11HotKeys.hpp"

#include <QDBusConnection>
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
    if (WaylandActivation::isWayland()) {
        launcherOn_ = settings.launcherHotkey;
        bounceOn_ = settings.bounceHotkey;
        if (portal_ || (!launcherOn_ && !bounceOn_)) return;
        portal_ = std::make_unique<PortalShortcuts>(QDBusConnection::sessionBus());
        QObject::connect(portal_.get(), &PortalShortcuts::activated, portal_.get(), [this](const QString& id) {
            if (id == QLatin1String("launcher") && launcherOn_ && launcherAction_) launcherAction_();
            if (id == QLatin1String("bounce") && bounceOn_ && bounceAction_) bounceAction_();
        });
        // A portal that comes after the note of its absence is said too.
        QObject::connect(
            portal_.get(), &PortalShortcuts::stateChanged, portal_.get(),
            [this, missingSaid = false](PortalShortcuts::State state) mutable {
                if (state == PortalShortcuts::State::bound && missingSaid) {
                    missingSaid = false;
                    std::fprintf(stderr, "quillgate: global hot keys bound through the desktop portal\n");
                }
                if (state != PortalShortcuts::State::unavailable && state != PortalShortcuts::State::refused) return;
                missingSaid = true;
                std::fprintf(stderr,
                             "quillgate: no global hot keys: %s; bind \"quillgate --launcher\" and "
                             "\"quillgate --bounce\" to keys in the desktop's shortcut settings\n",
                             portal_->problem().toUtf8().constData());
            });
        portal_->bind(
            {{QStringLiteral("launcher"), QStringLiteral("Open the QuillGate launcher"), QStringLiteral("LOGO+ALT+l")},
             {QStringLiteral("bounce"), QStringLiteral("Move the front browser tab to another browser"),
              QStringLiteral("CTRL+ALT+b")}});
        return;
    }
    if (!hotKeys_) {
        if (!settings.launcherHotkey && !settings.bounceHotkey) return;
        if (!X11HotKeys::available())
            std::fprintf(stderr,
                         "quillgate: global hot keys need an X11 session; this desktop offers no global grabs\n");
        grabber_ = std::make_unique<X11HotKeys>([this](uint32_t id) { hotKeys_->pressed(id); });
        hotKeys_ = std::make_unique<GlobalHotKeys>(*grabber_);
    }
    hotKeys_->apply(settings, launcherAction_, bounceAction_);
}

void DesktopBackground::setClipboardWatching(bool on) {
    if (on == (watcher_ != nullptr)) return;  // the watcher keeps what it has seen
    watcher_.reset();
    clipboard_.reset();  // a look still queued goes with it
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
                lookPending_ = false;
                tick();
            },
            Qt::QueuedConnection);
    });
}

void DesktopBackground::tick() {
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
