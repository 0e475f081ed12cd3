#pragma once

#include "SettingsPanes/SettingsHost.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qg {

// The Browsers tab: every target of the catalog, the shown ones first in the user's
// order, then the hidden ones in catalog order; showing, hiding and moving them; the
// signal index with the sources it could not read. A move writes the whole list as
// the new order, hidden targets included.
class BrowsersTabModel {
  public:
    struct Row {
        BrowserTarget target;
        std::string label;
        std::optional<std::string> accounts;
        bool shown = true;
        bool canMoveUp = false;
        bool canMoveDown = false;
    };

    explicit BrowsersTabModel(SettingsHost& host) : host_(host) {}

    std::vector<BrowserTarget> targets() const;
    std::vector<Row> rows() const;
    void setShown(const BrowserTarget& target, bool shown);
    // Swaps the row with its neighbour `offset` away; nothing outside the list.
    void move(size_t position, int offset);

    // "Index: N domains, built TIME".
    std::string indexStatus() const;
    std::vector<std::string> issueLines() const;
    void rebuildIndex() { host_.rebuildIndex(); }

  private:
    SettingsHost& host_;
};

}  // namespace qg
