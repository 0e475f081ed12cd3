#pragma once

#include "Log/LogEntry.hpp"

namespace qg {

// The windows, panels and link actions the tray menu reaches that other components
// provide: the launcher, links from the clipboard, offering a logged link again in
// the picker, the About window and the problem report.
class ShellWindows {
  public:
    virtual ~ShellWindows() = default;
    virtual void showLauncher() = 0;
    // The links in the clipboard, routed like clicks or, with `pick`, all to the picker.
    virtual void openClipboard(bool pick) = 0;
    virtual void reopenElsewhere(const LogEntry& entry) = 0;
    virtual void showAbout() = 0;
    virtual void reportProblem() = 0;
};

}  // namespace qg
