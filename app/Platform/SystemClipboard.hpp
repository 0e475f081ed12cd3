#pragma once

#include "app/Platform/WatchedClipboard.hpp"

namespace qg {

// The desktop's clipboard (never the primary selection) as Qt reports it (on X11 from
// the XFixes selection events).
class SystemClipboard : public WatchedClipboard {
    Q_OBJECT
  public:
    explicit SystemClipboard(QObject* parent = nullptr);

    std::vector<std::string> types() override;
    std::optional<std::string> readString() override;
    std::optional<std::string> read(const std::string& type) override;
    int64_t write(const std::vector<ClipboardFlavour>& flavours) override;
};

}  // namespace qg
