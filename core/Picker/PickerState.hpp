#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Catalog/ProfileAvatar.hpp"
#include "Launch/CurrentTabSupport.hpp"
#include "Model/BrowserTarget.hpp"
#include "Model/Calendar.hpp"
#include "Model/OpenIn.hpp"
#include "Model/URL.hpp"
#include "OpenTabs/OpenWindows.hpp"
#include "Picker/OpenWindowsModel.hpp"
#include "Routing/PickerRequest.hpp"
#include "Rules/AppWindowScope.hpp"
#include "Rules/RememberDuration.hpp"
#include "Rules/RememberScope.hpp"
#include "Safety/LinkSafety.hpp"
#include "Settings/AppSettings.hpp"
#include "SiteInfo/SiteInfoModel.hpp"
#include "Support/Time.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qg {

// One candidate of a picker request as the list shows it.
struct PickerRow {
    int id = 0;  // position among the request's candidates
    BrowserTarget target;
    std::string label;
    std::optional<std::string> account;
    std::string detail;  // the reasons' distinct texts joined by " · "
    std::string icon;    // icon key of the target's application (desktop id or theme name)
    std::optional<ProfileAvatar> avatar;
    bool supportsPrivate = false;
    CurrentTabSupport currentTab = CurrentTabSupport::available();
};

// What the state takes from the application when it is made: settings and catalog are
// read once, later changes do not reach a shown picker.
struct PickerEnvironment {
    AppSettings settings;
    BrowserCatalog catalog;
    // The application icon key of a target; empty gives the generic application icon.
    std::function<std::string(const BrowserTarget&)> icon;
    // Display name and icon key of the request's source application.
    std::function<std::optional<std::pair<std::string, std::string>>(const std::string& app)> sourceApp;
    std::filesystem::path dataFolder;
    Clock clock = systemClock();
    Calendar calendar = Calendar::current();
    // Site information (registration, certificate) can be looked up.
    bool siteInfoLookups = false;
    // Starts the site information of a link; `automatic` when it starts by itself as the
    // picker opens rather than on the user's request. None: the section stays empty.
    std::function<std::shared_ptr<SiteInfoModel>(const URL& url, bool automatic)> siteInfo;
    // Lists the open windows of the running browsers. None: the panel is not offered.
    OpenWindowsModel::Loader openWindows;
};

// The model of one shown picker request: rows, filter, selection, what to remember and
// for how long, the editable link and the switches. Main thread only. Setters of observed
// values call `onChange` when the value changes.
class PickerState {
  public:
    enum class RememberChoice { once = 0, page = 1, host = 2, domain = 3, pattern = 4, window = 5 };
    static std::optional<RememberChoice> choice(int rawValue);

    // The site information shown.
    struct SiteInfo {
        std::shared_ptr<SiteInfoModel> model;  // none when nothing can look it up
        bool automatic = false;
    };
    using Point = std::pair<double, double>;

    PickerState(PickerRequest request, const PickerEnvironment& environment);
    // Gives up the site information's lookups still running.
    ~PickerState();
    PickerState(const PickerState&) = delete;
    PickerState& operator=(const PickerState&) = delete;

    // Fixed at creation
    const PickerRequest request;
    const std::vector<PickerRow> rows;
    const std::optional<std::pair<std::string, std::string>> source;  // name, icon key
    const int collapsedLimit;
    const int columnSetting;
    const std::vector<RememberDuration> durations;
    const std::optional<AppWindowScope> windowScope;
    const bool siteInfoAutomatic;
    const std::filesystem::path siteInfoCache;
    const BrowserCatalog catalog;
    // What this system can do; the picker offers no control for the rest. A browser's
    // current tab cannot be replaced here.
    const bool offersCurrentTab = false;
    const bool offersSiteInfo;

    // Observed values
    int selected() const { return selected_; }
    const std::string& filter() const { return filter_; }
    bool expanded() const { return expanded_; }
    const std::string& urlText() const { return urlText_; }
    int scopeIndex() const { return scopeIndex_; }
    int durationIndex() const { return durationIndex_; }
    const std::string& customPattern() const { return customPattern_; }
    const std::string& windowPattern() const { return windowPattern_; }
    const std::optional<SiteInfo>& siteInfo() const { return siteInfo_; }
    bool showHelp() const { return showHelp_; }
    OpenIn openIn() const { return openIn_; }
    bool shiftHeld() const { return shiftHeld_; }
    bool showOpenWindows() const { return showOpenWindows_; }
    // The open-windows panel's model while the panel is shown.
    OpenWindowsModel* openWindows() const { return openWindows_.get(); }
    // The same, shared with a view that may outlive its removal by a turn of the event loop.
    std::shared_ptr<OpenWindowsModel> openWindowsShared() const { return openWindows_; }
    bool windowsFocused() const { return windowsFocused_; }
    bool stripTrackers() const { return stripTrackers_; }

    // Written by the views and the key handling, without checks.
    void setSelected(int value);
    void setFilter(std::string value);  // also selects the first row
    void setURLText(std::string value);
    void setScopeIndex(int value);
    void setDurationIndex(int value);
    void setCustomPattern(std::string value);
    void setWindowPattern(std::string value);
    void setOpenIn(OpenIn value);
    void setShiftHeld(bool value);
    void setWindowsFocused(bool value);

    // Where the pointer was when the selection last changed without it (the panel
    // appeared, a key moved the selection) or when it last selected a row: a row that
    // comes to lie under the pointer while it stays there is not selected by hovering.
    std::optional<Point> restingPointer;

    std::function<void()> onChange;  // any observed value changed
    std::function<void()> onLayoutChange, onEditURL, onCancel, onCopyURL;
    // Starts (or restarts) listing the open windows into the model; installed from the
    // environment's lister.
    std::function<void(OpenWindowsModel&)> loadOpenWindows;
    std::function<void(const qg::OpenWindows::Entry&)> onChooseWindow;
    // The pointer location, for hovering; none where it cannot be known.
    std::function<std::optional<Point>()> mouseLocation;

    // Computed
    std::vector<PickerRow> visibleRows() const;
    bool isFiltering() const;
    int columns() const;
    // The open-windows list holds a window to choose.
    bool hasOpenWindows() const;
    // The open-windows panel is shown, or it can be.
    bool offersOpenWindows() const;
    // Rows the list is sized for: all when expanded, else up to the collapsed limit.
    int listedRowCount() const;
    std::vector<RememberChoice> choices() const;
    std::optional<RememberChoice> currentChoice() const { return choice(scopeIndex_); }
    std::optional<RememberScope> remember() const;
    std::optional<AppWindowScope> editedWindowScope() const;
    std::optional<RememberDuration> duration() const;
    URL currentURL() const;
    std::string rememberSummary() const;
    std::pair<std::string, std::optional<std::string>> rememberParts() const;
    std::optional<std::string> expiryText() const;
    std::vector<LinkSafety::Finding> xssFindings() const;
    std::vector<LinkSafety::Finding> domainFindings() const;
    bool domainIsDeceptive() const;
    // Names of the tracking parameters in the link before the router removed them.
    std::vector<std::string> trackerNames() const;

    // Operations
    void moveScope(int step);
    void cycleDuration();
    void setExpanded(bool value);
    void hover(int position);
    void toggleHelp();
    void toggleSiteInfo();
    void startSiteInfo(bool automatic = false);
    void showOpenWindowsPanel();
    void toggleOpenWindows();
    void closeOpenWindows();
    // Moves the open-windows selection by the step, wrapping around; nothing for an empty list.
    void moveInOpenWindows(int step);
    void setStripTrackers(bool on);

  private:
    void changed();
    void layoutChanged();
    void stopSiteInfo();
    // Stops the open-windows listing and lets go of the model, which calls back no more.
    void releaseOpenWindows();
    URL linkBeforeTrackerRemoval() const;

    Clock clock_;
    Calendar calendar_;
    int selected_ = 0;
    std::string filter_;
    bool expanded_ = false;
    std::string urlText_;
    URL shownLink_;  // the link the address field was last given, shown with its host in ASCII form
    int scopeIndex_ = 0;
    int durationIndex_ = 0;
    std::string customPattern_;
    std::string windowPattern_;
    std::optional<SiteInfo> siteInfo_;
    std::function<std::shared_ptr<SiteInfoModel>(const URL&, bool)> siteInfoStarter_;
    bool showHelp_ = false;
    OpenIn openIn_;
    bool shiftHeld_ = false;
    bool showOpenWindows_;
    std::shared_ptr<OpenWindowsModel> openWindows_;
    bool windowsFocused_ = false;
    bool stripTrackers_;
};

}  // namespace qg
