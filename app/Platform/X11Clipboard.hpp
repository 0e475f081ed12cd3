#pragma once

#include "app/Platform/WatchedClipboard.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace qg {

// The CLIPBOARD selection of an X server on a connection of our own, for a program whose
// windows are Wayland clients: XWayland passes the compositor's clipboard on to X
// clients, and theirs back, so copies in any window are seen and a write reaches
// Wayland windows too. New owners are reported by the XFixes extension; the content is
// read by converting the selection into a property of a hidden window, and a write
// makes that window the owner, which answers for it until another copy.
class X11Clipboard : public WatchedClipboard {
    Q_OBJECT
    struct Connection;

  public:
    // Nothing without an X server or without XFixes on it.
    static std::unique_ptr<X11Clipboard> open(const std::string& displayName = {});
    ~X11Clipboard() override;

    std::vector<std::string> types() override;
    std::optional<std::string> readString() override;
    std::optional<std::string> read(const std::string& type) override;
    int64_t write(const std::vector<ClipboardFlavour>& flavours) override;

  private:
    explicit X11Clipboard(std::unique_ptr<Connection> connection);
    // Handles what the server sent; returns when Xlib's queue is empty.
    void drain();
    // The selection converted to `target`: the property's type and bytes; nothing when
    // the owner refuses or does not answer in time.
    std::optional<std::pair<unsigned long, std::string>> convert(unsigned long target);

    std::unique_ptr<Connection> x_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // What our window holds while it owns the clipboard, and the targets it answers for.
    std::optional<HeldContent> owned_;
    std::vector<unsigned long> ownedTargets_;
};

}  // namespace qg
