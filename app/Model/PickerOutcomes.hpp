#pragma once

#include "Launch/Bounce.hpp"
#include "OpenTabs/OpenWindows.hpp"
#include "Picker/PickerState.hpp"
#include "Routing/Router.hpp"
#include "app/Platform/Workspace.hpp"

#include <QIcon>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qg {

class ModelConfig;
class RoutingHost;

// Opens a link as a new tab of a window over the DevTools protocol within the time
// limit; returns the notes for the log and throws when it cannot.
using DevToolsOpener = std::function<std::vector<std::string>(const URL& url, const CDP::WindowRef& window,
                                                              std::chrono::milliseconds limit)>;
// Closes a tab over the DevTools protocol within the time limit; throws when it cannot.
using DevToolsTabCloser = std::function<void(const Bounce::DevToolsTab& tab, std::chrono::milliseconds limit)>;

// What the picker is shown and what becomes of its answers: the picker's environment
// and the names of the links' sources; choices, window choices and dismissals carried
// out by the router in order, a failed opening shown, a remembered rule read back, the
// log view refreshed, and a bounced tab closed once its link opened elsewhere.
class PickerOutcomes : public QObject {
    Q_OBJECT
  public:
    // A source application as the user sees it.
    struct SourceDisplay {
        std::string name;
        QIcon icon;
    };

    // `devTools` and `closeTab` must be set.
    PickerOutcomes(ModelConfig& config, RoutingHost& routing, Workspace& workspace, DevToolsOpener devTools,
                   DevToolsTabCloser closeTab, QObject* parent = nullptr);

    // What a new picker state is made with.
    PickerEnvironment pickerEnvironment() const;
    std::optional<SourceDisplay> sourceApp(const std::optional<std::string>& desktopID) const;
    std::optional<std::string> sourceSummary(const std::optional<std::string>& app,
                                             const std::optional<std::string>& window) const;

    // The picker's outcomes: they return at once and are carried out by the router in order.
    void choose(const PickerRequest& request, const Router::Choice& choice);
    void cancel(const PickerRequest& request, const std::optional<std::string>& note);
    void chooseWindow(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry);

    // The tab each bounced link was taken from, by picker request; closed over DevTools
    // after the link has opened elsewhere, when it was read over DevTools.
    std::unordered_map<UUID, Bounce::Tab>& bounces() { return bounces_; }

  private:
    // Ends the bounce of a picker request: after a successful opening its tab is closed.
    void finishBounce(const UUID& request, const std::optional<BrowserTarget>& openedIn);
    void closeBounced(const Bounce::Tab& tab, const BrowserTarget& openedIn);
    // Opens the link in the window over DevTools; the router's way when that fails.
    void chooseWindowOverDevTools(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry);
    // The router's window choice, with the DevTools failure that led to it.
    void chooseWindowByRouter(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry,
                              std::optional<std::string> devToolsFailure);
    void windowChoiceDone(const PickerRequest& request, const BrowserTarget& target, const URL& url,
                          const std::optional<std::string>& failure);

    ModelConfig& config_;
    RoutingHost& routing_;
    Workspace& workspace_;
    DevToolsOpener devTools_;
    DevToolsTabCloser closeTab_;
    std::unordered_map<UUID, Bounce::Tab> bounces_;
};

}  // namespace qg
