#pragma once

#include "Rules/RememberDuration.hpp"
#include "SettingsPanes/SettingsHost.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qg {

// Edits the durations the picker offers for temporary rules, as stored (no
// normalising), addressing each by its position. Each change is one settings update.
class RememberDurationsEditor {
  public:
    static constexpr size_t maxEntries = 8;
    static constexpr int64_t minCount = 1;
    static constexpr int64_t maxCount = 999;

    explicit RememberDurationsEditor(SettingsHost& host) : host_(host) {}

    const std::vector<RememberDuration>& durations() const { return host_.settings().rememberDurations; }
    bool canAdd() const { return durations().size() < maxEntries; }
    bool canRestore() const { return durations() != RememberDuration::defaults(); }

    // The count (kept within 1…999) or the unit of the entry; nothing outside the list.
    void setCount(size_t position, int64_t count);
    void setUnit(size_t position, RememberDuration::Unit unit);
    void remove(size_t position);
    // Appends the smallest n days (n ≥ 2) not yet in the list.
    void add();
    void restoreDefaults();

    static std::string unitTitle(RememberDuration::Unit unit);

  private:
    SettingsHost& host_;
};

// When a temporary rule expires, as its row shows it.
struct RuleExpiryLabel {
    bool expired = false;
    std::string text;     // "Expired" or "Expires …" relative to now
    std::string tooltip;  // the moment in full

    static RuleExpiryLabel at(Timestamp expiresAt, Timestamp now);
};

}  // namespace qg
