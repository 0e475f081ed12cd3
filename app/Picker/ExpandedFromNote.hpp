#pragma once

#include "Model/URL.hpp"

#include <QWidget>

namespace qg {

// Says which short link the shown link was expanded from; the full short link is the tooltip.
class ExpandedFromNote : public QWidget {
  public:
    ExpandedFromNote(const URL& from, bool large, QWidget* parent = nullptr);
    // "Expanded from host/path", the host and path cut to 40 characters.
    static std::string text(const URL& from);
};

}  // namespace qg
