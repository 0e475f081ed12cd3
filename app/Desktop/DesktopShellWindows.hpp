#pragma once

#include "app/Interfaces/ShellWindows.hpp"
#include "app/Shell/FloatingWindow.hpp"
#include "app/Shell/LauncherPanel.hpp"

#include <QObject>
#include <QPointer>

#include <sys/types.h>
#include <optional>
#include <string>

namespace qg {

class AppModel;
class Workspace;

class ProblemReporter;

// The running application's launcher panel, links from the clipboard, re-open
// elsewhere, the front-tab bounce, the About window and the problem report.
class DesktopShellWindows : public QObject, public ShellWindows {
    Q_OBJECT
  public:
    // `reporter` takes "Report a Problem…" (none: the stand-in's nothing).
    DesktopShellWindows(AppModel& model, Workspace& workspace, ProblemReporter* reporter = nullptr,
                        QObject* parent = nullptr);

    void showLauncher() override;
    void openClipboard(bool pick) override;
    void reopenElsewhere(const LogEntry& entry) override;
    void showAbout() override;
    void reportProblem() override;
    FloatingWindow& about() { return about_; }
    // Offers the front tab of the front browser in the picker and closes that tab once
    // its link opened elsewhere; read over DevTools from a Chromium-family browser.
    void bounceFrontTab();

    LauncherPanel* launcher() const { return launcher_; }

  private:
    AppModel& model_;
    Workspace& workspace_;
    ProblemReporter* reporter_;
    QPointer<LauncherPanel> launcher_;
    FloatingWindow about_;
    std::optional<pid_t> previousApp_;
};

}  // namespace qg
