#pragma once

#include "Routing/LogEntry.hpp"

namespace qg {

// The windows, panels and link actions the tray menu reaches that other components
// provide: the launcher, links from the clipboard, offering a logged link again in
// the picker, the About window and the problem report. The stand-ins do nothing.
class ShellWindows {
  public:
    virtual ~ShellWindows() = default;
    virtual void showLauncher() {}
    // The links in the clipboard, routed like clicks or, with `pick`, all to the picker.
    virtual void openClipboard(bool pick) { (void)pick; }
    virtual void reopenElsewhere(const LogEntry& entry) { (void)entry; }
    virtual void showAbout() {}
    virtual void reportProblem() {}
};

}  // namespace qg
