#pragma once

#include "app/Shell/LauncherPanel.hpp"
#include "app/Shell/ShellWindows.hpp"

#include <QObject>
#include <QPointer>

#include <sys/types.h>
#include <optional>
#include <string>

namespace qg {

class AppModel;
class Workspace;

// The running application's launcher panel, links from the clipboard, re-open
// elsewhere and the front-tab bounce. About and the problem report keep the stand-ins.
class DesktopShellWindows : public QObject, public ShellWindows {
    Q_OBJECT
  public:
    DesktopShellWindows(AppModel& model, Workspace& workspace, QObject* parent = nullptr);

    void showLauncher() override;
    void openClipboard(bool pick) override;
    void reopenElsewhere(const LogEntry& entry) override;
    // Offers the front tab of the front browser in the picker and closes that tab once
    // its link opened elsewhere; read over DevTools from a Chromium-family browser.
    void bounceFrontTab();

    LauncherPanel* launcher() const { return launcher_; }

  private:
    AppModel& model_;
    Workspace& workspace_;
    QPointer<LauncherPanel> launcher_;
    std::optional<pid_t> previousApp_;
};

}  // namespace qg
