#pragma once

#include "SettingsPanes/SettingsHost.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qg {

// The Log tab: one row per logged link, newest first, the trace of the selected one,
// offering the selected link again and clearing the log. The selection is kept by
// identifier; while it names no entry of the log, there is no trace and nothing to
// offer again.
class LogTabModel {
  public:
    struct Row {
        std::string when;
        std::string status;
        std::optional<std::string> sourceApp;  // for the icon; none shows "—"
        std::string from;
        std::string fromTooltip;  // the window title, then the application's identifier
        std::string link;
        std::string openedIn;
    };

    explicit LogTabModel(SettingsHost& host) : host_(host) {}

    // The tab came on screen: the log is read again.
    void appear() { host_.refreshLog(); }

    size_t count() const { return host_.logEntries().size(); }
    // The row of the entry at a position of the log (newest first).
    Row row(size_t position) const;
    Row row(const LogEntry& entry) const;

    const std::optional<UUID>& selection() const { return selection_; }
    void select(std::optional<UUID> id) { selection_ = std::move(id); }
    // The selected entry while the log holds it.
    const LogEntry* selected() const;
    // The selected entry's trace lines; nothing while no entry is selected.
    std::optional<std::vector<std::string>> trace() const;
    bool canReopen() const { return selection_.has_value(); }
    // Offers the selected link again in the picker; nothing when the log no longer holds it.
    void reopenSelected();
    // Asks, then empties the log.
    void clear() { host_.clearLog(); }

    // While no history is kept: the notice shows and the hint beside "Clear Log" does not.
    bool historyOff() const { return !host_.settings().keepHistory; }

  private:
    SettingsHost& host_;
    std::optional<UUID> selection_;
};

}  // namespace qg
