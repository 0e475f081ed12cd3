#pragma once

#include "app/Platform/WatchedClipboard.hpp"

namespace qg {

// The desktop's clipboard (never the primary selection) as Qt reports it (on X11 from
// the XFixes selection events). Linux has no paste privacy: reading is always allowed,
// and whether the content is a link is only known by reading it.
class SystemClipboard : public WatchedClipboard {
    Q_OBJECT
  public:
    explicit SystemClipboard(QObject* parent = nullptr);

    int64_t changeCount() override { return count_; }
    std::vector<std::string> types() override;
    ClipboardReadPolicy readPolicy() override { return ClipboardReadPolicy::allowed; }
    bool looksLikeWebURL() override { return true; }
    std::optional<std::string> readString() override;
    int64_t writeString(const std::string& text) override;

  private:
    int64_t count_ = 0;
};

}  // namespace qg
