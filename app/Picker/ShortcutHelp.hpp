#pragma once

#include <QWidget>

#include <string>
#include <vector>

namespace qg {

class PickerState;

// Every key of the picker that does something here, in three groups: side by side in the
// large picker, one under the other in the compact one.
class ShortcutHelp : public QWidget {
  public:
    struct Line {
        std::string keys;  // the same in every language, with this desktop's modifier names
        std::string text;  // English; looked up when shown
    };
    // What the picker offers beyond its own keys.
    struct Offers {
        bool currentTab = false;
        bool openWindows = false;
        bool siteInfo = false;
        static Offers of(const PickerState& state);
    };
    static std::vector<std::vector<Line>> groups(const Offers& offers);

    // The large size sets the groups side by side, and stacks them when that is wider than `width`.
    ShortcutHelp(const Offers& offers, bool large, int width, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qg
