#pragma once

#include "SettingsPanes/PermissionGuides.hpp"

#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace qg {

// A guide's numbered steps, its buttons (the owner's, then "Check Again", which runs
// `recheck`) and its note.
class PermissionGuideView : public QWidget {
  public:
    using Button = std::pair<QString, std::function<void()>>;
    PermissionGuideView(const PermissionGuide& guide, std::vector<Button> buttons, std::function<void()> recheck,
                        QWidget* parent = nullptr);
};

}  // namespace qg
