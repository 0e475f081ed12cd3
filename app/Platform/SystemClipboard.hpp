#pragma once

#include "LinkPrep/ClipboardCleaning.hpp"

#include <QObject>

namespace qg {

// The desktop's clipboard (never the primary selection) for the copied-link check.
// The change count grows with every new owner or content Qt reports (on X11 from the
// XFixes selection events), our own writes included, and `changed` tells of each. Linux has no paste privacy: reading
// is always allowed, and whether the content is a link is only known by reading it.
class SystemClipboard : public QObject, public ClipboardAccess {
    Q_OBJECT
  public:
    explicit SystemClipboard(QObject* parent = nullptr);

    int64_t changeCount() override { return count_; }
    std::vector<std::string> types() override;
    ClipboardReadPolicy readPolicy() override { return ClipboardReadPolicy::allowed; }
    bool looksLikeWebURL() override { return true; }
    std::optional<std::string> readString() override;
    int64_t writeString(const std::string& text) override;

  Q_SIGNALS:
    void changed();

  private:
    int64_t count_ = 0;
};

}  // namespace qg
