#pragma once

#include "app/Platform/WatchedClipboard.hpp"

#include <wayland-client.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qg {

class WaylandDisplay;

// The compositor's clipboard through its protocol for clipboard tools, which sees every
// copy on the seat whichever window is in front. Each new content comes as an offer
// with its MIME types; reading asks its owner to write it into a pipe. A write makes
// a source of our own the clipboard's content and serves it until another copy ends it.
class DataControlClipboard : public WatchedClipboard {
    Q_OBJECT
  public:
    // Which content it follows: the clipboard, or the primary selection (the text
    // selected last) where the display was bound with it.
    enum class Selection { clipboard, primary };

    // Nothing when the compositor offers no clipboard-tool protocol or no seat, or the
    // display was not bound with the primary selection asked for.
    static std::unique_ptr<DataControlClipboard> open(WaylandDisplay& display,
                                                      Selection selection = Selection::clipboard);
    ~DataControlClipboard() override;

    std::vector<std::string> types() override;
    // The content as UTF-8 text; nothing when it has no text type, its owner does not
    // answer within a moment, or it is longer than a copied link is looked at.
    std::optional<std::string> readString() override;
    std::optional<std::string> read(const std::string& type) override;
    int64_t write(const std::vector<ClipboardFlavour>& flavours) override;
    // The content in `type` (one of `types`), at most `cap` bytes; nothing when its owner
    // does not hand it over within a moment, or it is longer.
    std::optional<std::string> read(const std::string& type, std::size_t cap);
    // `readString` for content shorter than `cap` bytes.
    std::optional<std::string> readText(std::size_t cap);

  private:
    DataControlClipboard(WaylandDisplay& display, wl_proxy* device, Selection selection);
    // A new content of the selection followed.
    void take(wl_proxy* offer);
    static void dataOffer(void* data, wl_proxy* device, wl_proxy* offer);
    static void selection(void* data, wl_proxy* device, wl_proxy* offer);
    static void finished(void* data, wl_proxy* device);
    static void primarySelection(void* data, wl_proxy* device, wl_proxy* offer);
    static void offered(void* data, wl_proxy* offer, const char* mimeType);
    static void send(void* data, wl_proxy* source, const char* mimeType, int32_t fd);
    static void cancelled(void* data, wl_proxy* source);
    void forgetOffer(wl_proxy* offer);

    WaylandDisplay& display_;
    wl_proxy* device_;
    Selection selection_;
    // Offers announced and not yet ended, with their types; `current_` is the clipboard's.
    std::map<wl_proxy*, std::vector<std::string>> offers_;
    wl_proxy* current_ = nullptr;
    // Our source while it is the clipboard's content, and what it holds.
    wl_proxy* source_ = nullptr;
    std::optional<HeldContent> written_;
};

}  // namespace qg
