#pragma once

#include "HandOff/ForwardedLaunch.hpp"
#include "HandOff/InstanceChannel.hpp"
#include "HandOff/LaunchInbox.hpp"
#include "HandOff/SingleInstance.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "Setup/StartAttempts.hpp"

#include <memory>
#include <set>
#include <string>
#include <vector>

class QApplication;

namespace qg {

class AppDelegate;
class AppModel;
class DesktopBackground;
class DesktopLaunchChecks;
class DesktopShellWindows;
class EarlyIndex;
class IndexProgress;
class InstanceServer;
class LaunchIntake;
class ProblemReporter;
class ScriptService;
class StopSignals;
class TrayMenu;
class Workspace;
class InterfaceFlags;

// The instance of a data folder once this process holds its lock: Qt, the hand-off
// server, the model and the desktop's windows, put together in the order below. The
// members are declared in that order too, so they go in the reverse one.
class DesktopInstance {
  public:
    struct Start {
        QuillgatePaths paths;
        InstanceChannel channel;
        SingleInstance::Lock lock;  // the channel's lock, held
        int listener = -1;          // the socket opened before this process was detached; -1: none yet
        ForwardedLaunch launch;     // the links of this process's own command line
        bool detached = false;      // started for links, in a process of its own
        bool login = false;         // started by the session at login
    };

    DesktopInstance(Start start, const char* program);
    ~DesktopInstance();
    DesktopInstance(const DesktopInstance&) = delete;
    DesktopInstance& operator=(const DesktopInstance&) = delete;

    // Runs the phases and the event loop; the process's exit status.
    int run();

  private:
    // Reading the browsers' data and connecting to the desktop begin while Qt starts.
    void beginEarlyWork();
    void startQt();
    // Links handed over are read, their senders identified and the links kept from here on.
    bool serve();
    // The model and the desktop's parts it is made of; it is started by the delegate.
    void assembleModel();
    void reportLoadProblems();
    // The shell's windows, the launch checks and the delegate, which starts the model.
    void assembleWindows();
    void connectIntake();
    // The tray icon and what the picker does without, at once or once the first link is routed.
    void showTrayWhenIdle();
    void publishScripts();
    void stopOnSignals();
    // The lock file is made again when it goes, and taken once it can be made.
    void keepLock();
    void launch();
    void watchStartThrough();
    bool launchedToOpen() const;

    Start start_;
    std::string program_;
    std::shared_ptr<IndexProgress> indexProgress_;
    std::shared_ptr<EarlyIndex> earlyIndex_;
    int qtArgc_ = 0;
    std::vector<char*> qtArgv_;
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<StopSignals> stopSignals_;
    std::shared_ptr<LaunchInbox> inbox_;
    std::vector<LaunchInbox::Entry> leftOver_;
    std::unique_ptr<InstanceServer> server_;
    std::unique_ptr<Workspace> workspace_;
    std::shared_ptr<InterfaceFlags> defaults_;
    std::shared_ptr<DesktopBackground> background_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<StartAttempts> attempts_;
    std::set<std::string> unreadSources_;
    std::unique_ptr<ProblemReporter> reporter_;
    std::unique_ptr<DesktopShellWindows> windows_;
    std::unique_ptr<DesktopLaunchChecks> checks_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<TrayMenu> tray_;
    std::unique_ptr<LaunchIntake> intake_;
    std::unique_ptr<ScriptService> scripts_;
};

}  // namespace qg
