#pragma once

#include "SettingsPanes/SettingsHost.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// The Links tab: redirect unwrapping, short links, the https upgrade with its
// exceptions, the app links, the Focus default and the locked-screen switch. The
// switches are settings bindings; this holds what is more than a binding.
class RoutingExtrasModel {
  public:
    // One app link as its row shows it.
    struct AppLinkRow {
        std::string id;
        std::string name;     // shown as it is
        std::string example;  // shown as it is
        // The desktop id of the installed application; nothing when none is installed.
        std::optional<std::string> desktopID;
        bool on = false;
        bool operator==(const AppLinkRow&) const = default;
    };

    // The Focus default as the tab states it.
    struct FocusStatus {
        std::string line;     // "A Focus default is set: links open in …"
        std::string caption;  // what that means for the links
        bool operator==(const FocusStatus&) const = default;
    };

    explicit RoutingExtrasModel(SettingsHost& host) : host_(host) {}

    // "Expand short links (bit.ly, t.co, …)".
    static std::string shortLinksLabel();

    // The exceptions field's text split at commas, each piece without the blanks at its
    // ends, empty pieces left out; order, repeats and letter case kept.
    static std::vector<std::string> parseExceptions(std::string_view text);
    // The stored exceptions as the field shows them, joined by ", ".
    std::string exceptionsText() const;
    // Stores the field's exceptions when they differ from the stored ones.
    void saveExceptions(std::string_view text);
    bool exceptionsEnabled() const { return host_.settings().forceHTTPS; }

    // One row per app link in table order. `present`: the desktop ids that have an entry.
    std::vector<AppLinkRow> appLinkRows(const std::set<std::string>& present) const;
    bool appLinkRowsEnabled() const { return host_.settings().appLinks; }
    // Stores the row's state as an explicit override, also when it equals the default.
    void setAppLink(const std::string& id, bool on);

    std::optional<FocusStatus> focusStatus() const;
    void clearFocus();

  private:
    SettingsHost& host_;
};

}  // namespace qg
