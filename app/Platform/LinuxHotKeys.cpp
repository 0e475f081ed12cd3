/*
 * Routes the launcher and bounce hot keys to one of two backends, picked at each apply by whether
 * the application is a Wayland client. Both backends are made lazily and then kept, so apply can
 * be called again on every settings change. The latest actions are stored first, and a portal
 * press reads them from there.
 */
#include "app/Platform/LinuxHotKeys.hpp"

#include "Settings/AppSettings.hpp"
#include "app/Platform/PortalShortcuts.hpp"
#include "app/Platform/X11HotKeys.hpp"

#include <QDBusConnection>

#include <cstdio>

namespace qg {

LinuxHotKeys::LinuxHotKeys() = default;

// Defined here, where PortalShortcuts and X11HotKeys are complete types; the header only declares
// them, and unique_ptr needs the full type to delete.
LinuxHotKeys::~LinuxHotKeys() = default;

void LinuxHotKeys::apply(const AppSettings& settings, std::function<void()> launcher, std::function<void()> bounce) {
    launcherAction_ = std::move(launcher);
    bounceAction_ = std::move(bounce);
    if (DesktopPlatform::current().waylandClient()) {
        launcherOn_ = settings.launcherHotkey;
        bounceOn_ = settings.bounceHotkey;
        // Both shortcuts are bound together, whichever setting is on. With launcher on and bounce
        // off, a bounce press arrives but is dropped until a later apply sets bounceOn_.
        if (portal_ || (!launcherOn_ && !bounceOn_)) return;
        bindPortal();
        return;
    }
    // Once hotKeys_ exists, settings with both keys off still reach it below.
    if (!hotKeys_) {
        if (!settings.launcherHotkey && !settings.bounceHotkey) return;
        if (!X11HotKeys::available())
            std::fprintf(stderr,
                         "quillgate: global hot keys need an X11 session; this desktop offers no global grabs\n");
        // The grabber comes first because hotKeys_ keeps working through it; members are destroyed
        // in reverse order, so hotKeys_ goes before it.
        grabber_ = std::make_unique<X11HotKeys>([this](uint32_t id) { hotKeys_->pressed(id); });
        hotKeys_ = std::make_unique<GlobalHotKeys>(*grabber_);
    }
    hotKeys_->apply(settings, launcherAction_, bounceAction_);
}

void LinuxHotKeys::bindPortal() {
    portal_ = std::make_unique<PortalShortcuts>(QDBusConnection::sessionBus());
    QObject::connect(portal_.get(), &PortalShortcuts::activated, portal_.get(), [this](const QString& id) {
        if (id == QLatin1String("launcher") && launcherOn_ && launcherAction_) launcherAction_();
        if (id == QLatin1String("bounce") && bounceOn_ && bounceAction_) bounceAction_();
    });
    // A portal that comes after the note of its absence is said too.
    QObject::connect(portal_.get(), &PortalShortcuts::stateChanged, portal_.get(),
                     [this, missingSaid = false](PortalShortcuts::State state) mutable {
                         if (state == PortalShortcuts::State::bound && missingSaid) {
                             missingSaid = false;
                             std::fprintf(stderr, "quillgate: global hot keys bound through the desktop portal\n");
                         }
                         if (state != PortalShortcuts::State::unavailable && state != PortalShortcuts::State::refused)
                             return;
                         missingSaid = true;
                         std::fprintf(stderr,
                                      "quillgate: no global hot keys: %s; bind \"quillgate --launcher\" and "
                                      "\"quillgate --bounce\" to keys in the desktop's shortcut settings\n",
                                      portal_->problem().toUtf8().constData());
                     });
    // Called after both connects: without a session bus, bind emits stateChanged before it
    // returns.
    portal_->bind(
        {{QStringLiteral("launcher"), QStringLiteral("Open the QuillGate launcher"), QStringLiteral("LOGO+ALT+l")},
         {QStringLiteral("bounce"), QStringLiteral("Move the front browser tab to another browser"),
          QStringLiteral("CTRL+ALT+b")}});
}

}  // namespace qg
