#pragma once

#include "Support/EnumText.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// What reading the clipboard would do now under the desktop's paste privacy.
enum class ClipboardReadPolicy { allowed, notAskedYet, wouldAsk, denied };

// How copies made in other programs reach a program in the background on Linux: the X
// server hands the clipboard to anyone; on Wayland through XWayland, which passes the
// compositor's clipboard on to X clients, or through the compositor's protocol for
// clipboard tools; or not at all (the compositor gives it only to the window in front).
enum class ClipboardReach { x11, xwayland, clipboardTools, none };

// One form of a clipboard content: its type identifier and its bytes.
struct ClipboardFlavour {
    std::string type;
    std::string bytes;
    bool operator==(const ClipboardFlavour&) const = default;
};

// The clipboard as the copied-link check sees it. The change count grows with every
// new content, including the content this side writes.
class ClipboardAccess {
  public:
    virtual ~ClipboardAccess() = default;
    virtual int64_t changeCount() = 0;
    // The type identifiers of the current content, without reading it.
    virtual std::vector<std::string> types() = 0;
    virtual ClipboardReadPolicy readPolicy() = 0;
    // Whether the content holds a web link, found out without reading the content.
    virtual bool looksLikeWebURL() = 0;
    virtual std::optional<std::string> readString() = 0;
    // The content in one of its types, as the copying program hands it over.
    virtual std::optional<std::string> read(const std::string& type) = 0;
    // Replaces the whole content by these forms; the change count the write produced.
    virtual int64_t write(const std::vector<ClipboardFlavour>& flavours) = 0;
};

// Which copied content may be rewritten, and the rewrite itself.
namespace ClipboardCleaning {

// The types a plainly copied link may carry (platform and MIME names).
const std::vector<std::string_view>& linkTypes();
// Types that mark content never to be touched (password managers, concealed content).
const std::vector<std::string_view>& privateMarkers();
// The longest text that is looked at.
inline constexpr std::size_t maxLength = 8192;

// Plain text or a URI list among the types, nothing besides link types, no private
// marker.
bool canRewrite(const std::vector<std::string>& types);
// Whether the content is offered as plain text; else its link is read from its URI list.
bool hasPlainText(const std::vector<std::string>& types);
// The one URI of a text/uri-list (comment lines left out); nothing when it holds none or
// several. A file manager's copy of files is such a list too: its file links are no web
// links, and `clean` leaves them alone.
std::optional<std::string> uriListLink(std::string_view list);

struct Cleaned {
    std::string text;
    std::vector<std::string> removed;
    bool operator==(const Cleaned&) const = default;
};
// One http or https link (surrounding white space dropped) without its tracking
// parameters; nothing when the text is not exactly one such link or has none.
std::optional<Cleaned> clean(std::string_view text);
std::optional<std::string> cleaned(std::string_view text);

// Every form the copy had, with the link replaced by its cleaned form: plain text types
// hold the cleaned text; any other form (a URI list, a browser's URL with its title)
// keeps its own layout, the copied link replaced where it stands, in UTF-8 or UTF-16.
// `read` gives a form's original bytes. A form that cannot be read is rebuilt where its
// layout is known (text/uri-list, text/x-moz-url) and otherwise left out.
std::vector<ClipboardFlavour> flavours(const std::vector<std::string>& types, std::string_view link,
                                       const std::string& cleanedLink,
                                       const std::function<std::optional<std::string>(const std::string&)>& read);

}  // namespace ClipboardCleaning

// One look at the clipboard per call to `check`: a change is examined once, content
// present when watching started is never touched, and content that changed while it
// was looked at is never overwritten.
class ClipboardWatcher {
  public:
    struct Outcome {
        enum class Kind { blocked, cleaned, unchanged, otherContent, notURL, noTracking };
        Kind kind = Kind::unchanged;
        ClipboardReadPolicy policy = ClipboardReadPolicy::allowed;  // with blocked
        std::vector<std::string> removed;                           // with cleaned
        bool operator==(const Outcome&) const = default;
    };

    explicit ClipboardWatcher(ClipboardAccess& board);
    Outcome check();
    int64_t lastSeen() const { return lastSeen_; }

  private:
    ClipboardAccess& board_;
    int64_t lastSeen_;
};

namespace ClipboardOutcomes {
inline constexpr auto names = enumText<ClipboardWatcher::Outcome::Kind>({
    {ClipboardWatcher::Outcome::Kind::blocked, "blocked"},
    {ClipboardWatcher::Outcome::Kind::cleaned, "cleaned"},
    {ClipboardWatcher::Outcome::Kind::unchanged, "unchanged"},
    {ClipboardWatcher::Outcome::Kind::otherContent, "otherContent"},
    {ClipboardWatcher::Outcome::Kind::notURL, "notURL"},
    {ClipboardWatcher::Outcome::Kind::noTracking, "noTracking"},
});
inline std::string_view text(ClipboardWatcher::Outcome::Kind value) { return names.text(value); }
}  // namespace ClipboardOutcomes

}  // namespace qg
