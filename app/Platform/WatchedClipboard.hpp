#pragma once

#include "LinkPrep/ClipboardCleaning.hpp"

#include <QObject>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// The clipboard copied-link cleaning watches, as this session lets a program in the
// background watch it: the change count grows with every new content, our own writes
// included, and `changed` tells of each.
class WatchedClipboard : public QObject, public ClipboardAccess {
    Q_OBJECT
  public:
    using QObject::QObject;

    // On a Wayland session the compositor's protocol for clipboard tools where offered;
    // else the X server's clipboard (XWayland's passes the compositor's on); else Qt's,
    // which a Wayland client sees only for what is copied in our own windows.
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

// What a write of ours put on the clipboard, as we answer for it while we hold it: every
// form as written, and the text under each text type a reader may ask for.
class HeldContent {
  public:
    HeldContent(std::vector<ClipboardFlavour> flavours, const std::vector<std::string_view>& textTypes);
    // The types offered: the text types (when there is text) first, then the other forms.
    const std::vector<std::string>& types() const { return types_; }
    // The bytes of `type`; nothing when it is not offered.
    std::optional<std::string> bytes(std::string_view type) const;
    const std::optional<std::string>& text() const { return text_; }

  private:
    std::vector<ClipboardFlavour> others_;
    std::vector<std::string> textTypes_;
    std::vector<std::string> types_;
    std::optional<std::string> text_;
};

}  // namespace qg
