#pragma once

#include "app/Platform/GlobalHotKeys.hpp"

#include <QObject>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;
struct _XDisplay;

namespace qg {

// Grabs keys on the X server's root window over a connection of its own, with the
// Caps Lock and Num Lock variants, so the lock keys do not defeat a hot key. Pressed
// keys are reported on the main thread. Without an X server nothing is grabbed.
class X11HotKeys : public QObject, public KeyGrabber {
    Q_OBJECT
  public:
    explicit X11HotKeys(std::function<void(uint32_t id)> pressed, QObject* parent = nullptr);
    ~X11HotKeys() override;

    bool grab(const HotKey& key) override;
    void release(const HotKey& key) override;
    // Whether global grabs can work in this session (an X11 session, not Wayland).
    static bool available();

  private:
    void readEvents();

    std::function<void(uint32_t)> pressed_;
    _XDisplay* display_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct Grab {
        unsigned keycode = 0;
        unsigned modifiers = 0;
    };
    std::map<uint32_t, Grab> grabs_;
};

}  // namespace qg
