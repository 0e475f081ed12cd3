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

    int64_t changeCount() override { return count_; }
    // Linux has no paste privacy: reading is always allowed, and whether the content is a
    // link is only known by reading it.
    ClipboardReadPolicy readPolicy() override { return ClipboardReadPolicy::allowed; }
    bool looksLikeWebURL() override { return true; }

    // Targets of the X11 selection protocol itself, which every owner offers besides its
    // content (xclip offers TARGETS and UTF8_STRING for a copied line); they say nothing
    // about the content.
    static bool isProtocolTarget(std::string_view target);

  Q_SIGNALS:
    void changed();

  protected:
    // A new content: counted and told.
    void countChange() {
        ++count_;
        Q_EMIT changed();
    }
    // The count a write of ours made, given the count before it: the desktop reports our
    // own write like any other, and where it did not (yet), it is counted here.
    int64_t countedWrite(int64_t before) {
        if (count_ == before) countChange();
        return count_;
    }

  private:
    int64_t count_ = 0;
};

}  // namespace qg
