#pragma once

#include "LinkPrep/ClipboardCleaning.hpp"

#include <QObject>

#include <memory>
#include <string_view>

namespace qg {

// The clipboard copied-link cleaning watches, as this session lets a program in the
// background watch it: the change count grows with every new content, our own writes
// included, and `changed` tells of each.
class WatchedClipboard : public QObject, public ClipboardAccess {
    Q_OBJECT
  public:
    using QObject::QObject;

    // On a Wayland session the compositor's protocol for clipboard tools where offered;
    // else Qt's clipboard on an X server (XWayland included when Qt runs on it); for a
    // Wayland client, the clipboard as XWayland passes it on; else Qt's, which then sees
    // only what is copied in our own windows.
    static std::unique_ptr<WatchedClipboard> open();
    // Which of those `open` takes in this session.
    static ClipboardReach reach();

    // Targets of the X11 selection protocol itself, which every owner offers besides its
    // content (xclip offers TARGETS and UTF8_STRING for a copied line); they say nothing
    // about the content.
    static bool isProtocolTarget(std::string_view target);

  Q_SIGNALS:
    void changed();
};

}  // namespace qg
