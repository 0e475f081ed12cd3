#pragma once

#include "Settings/AppSettings.hpp"
#include "Support/Time.hpp"
#include "app/Interfaces/BackgroundServices.hpp"
#include "app/Interfaces/SystemIntegration.hpp"
#include "app/Model/ContextTracker.hpp"

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace qg {

class ModelConfig;

// The services that run beside routing, as the configuration asks for them: the
// context tracker, the global hot keys, the watching of copied links, and the two
// timers: the default-browser status (every 30 s) and the site-popularity list (every 6 h).
class ServiceSchedule : public QObject {
    Q_OBJECT
  public:
    ServiceSchedule(const ModelConfig& config, Workspace& workspace, SystemIntegration& integration,
                    std::shared_ptr<BackgroundServices> background, QObject* parent = nullptr);
    ~ServiceSchedule() override;

    // Starts the context tracker and the services, reads the default-browser status
    // and sets the timers going. Once only.
    void start();
    // Until `startDeferred`, `start` leaves out what a start for a link does not need before
    // its picker is up: the first read of the default status (the desktop's helpers are a
    // crowd of processes), the global hot keys and the watching of copied links. Called
    // before `start`.
    void deferDesktopServices() { deferred_ = true; }
    void startDeferred();
    // After a reload: the tracker's browsers, the hot keys and copied-link watching
    // as the configuration has them now.
    void followConfig();
    // After a settings change: the hot keys and copied-link watching, when theirs changed.
    void followSettings(const AppSettings& before, const AppSettings& after);

    ContextTracker& context() { return context_; }

    // Reads whether QuillGate is the default browser and mail application now; the
    // desktop's helpers may take a moment, so the timer reads it on a worker instead.
    void refreshDefaultBrowserStatus();
    // One read at a time: a call while a read runs asks for another once it ends, so a
    // slow desktop helper never piles reads up. `then` runs on the main thread once a read
    // begun after the call has ended (its result applied unless a status set meanwhile is newer).
    void refreshDefaultBrowserStatusInBackground(std::function<void()> then = {});
    // A status read elsewhere (on a worker, after a make-default attempt).
    void applyDefaultStatus(bool isDefaultBrowser, bool isDefaultMailApp);
    bool isDefaultBrowser() const { return isDefaultBrowser_; }
    bool isDefaultMailApp() const { return isDefaultMailApp_; }
    // Whether a status was read yet: until then the two above are no answer.
    bool defaultStatusKnown() const { return defaultStatusKnown_; }

    // Keeps the site-popularity list current (when the setting asks for it, or `force`).
    void refreshPopularity(bool force);
    const std::optional<Timestamp>& popularityUpdatedAt() const { return popularityUpdatedAt_; }
    const std::optional<std::string>& popularityError() const { return popularityError_; }

  Q_SIGNALS:
    void isDefaultBrowserChanged();
    void isDefaultMailAppChanged();
    void popularityChanged();

  private:
    // The hot keys, copied-link watching and the first status read.
    void startDesktopServices();

    const ModelConfig& config_;
    SystemIntegration& integration_;
    std::shared_ptr<BackgroundServices> background_;
    ContextTracker context_;
    bool isDefaultBrowser_ = false;
    bool isDefaultMailApp_ = false;
    bool defaultStatusKnown_ = false;
    std::optional<Timestamp> popularityUpdatedAt_;
    std::optional<std::string> popularityError_;
    QTimer* statusTimer_ = nullptr;
    QTimer* popularityTimer_ = nullptr;
    QThreadPool worker_;
    // Reads of the default status, one at a time. `statusSet_` counts the statuses set
    // from elsewhere: a read begun before the last of them is older and dropped.
    void startStatusRead();
    void setDefaultStatus(bool isDefaultBrowser, bool isDefaultMailApp);
    QThreadPool statusWorker_;
    bool statusReading_ = false;
    bool statusWanted_ = false;
    std::vector<std::function<void()>> statusWaiters_;
    uint64_t statusSet_ = 0;
    bool deferred_ = false;
};

}  // namespace qg
