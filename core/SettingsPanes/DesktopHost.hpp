#pragma once

#include "Catalog/DesktopEntry.hpp"
#include "LinkPrep/ClipboardCleaning.hpp"
#include "Mail/SchemeApps.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The kind of graphical session the application runs in.
enum class DesktopSession { x11, wayland, none };

// What the Integration, Links and Link Types tabs need of the desktop and of the
// application model beyond the settings: the data folder's own documents, the mail
// status, the installed applications and the scheme handlers.
class DesktopHost {
  public:
    virtual ~DesktopHost() = default;

    // The data folder ("link-types.json", "mail-routes.json").
    virtual std::filesystem::path dataFolder() const = 0;
    virtual DesktopSession session() const = 0;
    // How copies made in other programs reach QuillGate here; by default X11's way on an
    // X11 session and none elsewhere.
    virtual ClipboardReach clipboardReach() const {
        return session() == DesktopSession::x11 ? ClipboardReach::x11 : ClipboardReach::none;
    }

    // Whether QuillGate handles mailto links, as last read.
    virtual bool isDefaultMailApp() const = 0;
    // Returns at once; a failure is shown by the model, and the status is read again.
    virtual void makeDefaultMailApp() = 0;
    // Reads the default-browser and mail status again.
    virtual void refreshDefaultStatus() = 0;
    // A file of ours that did not read was set aside before it was written.
    virtual void reportSetAside(const std::filesystem::path& file, const std::filesystem::path& copy,
                                const std::string& problem) = 0;

    // The installed applications' desktop entries.
    virtual std::vector<DesktopEntry> applications() const = 0;
    // Runs xdg-mime (and the like) for the scheme handlers; throws its failure.
    virtual SchemeApps::HelperRun helper() const = 0;
    // Reads the scheme handlers; safe on any thread. By default through `helper`.
    virtual DefaultAppLookup defaultApps() const { return SchemeApps::queryThrough(helper()); }
};

// A status line of a form: its text, the icon standing beside it and its colour.
struct StatusLine {
    enum class Tone { plain, secondary, good, warning };
    std::string text;
    std::string symbol;  // the system symbol's name ("checkmark.circle.fill", "lock.fill", …)
    Tone tone = Tone::plain;
    bool operator==(const StatusLine&) const = default;
};

}  // namespace qg
