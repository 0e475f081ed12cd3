#pragma once

#include "Index/IndexBuilder.hpp"
#include "Input/LauncherInput.hpp"
#include "Model/AlternativeAction.hpp"
#include "Model/AlternativeModifier.hpp"
#include "Model/BrowserTarget.hpp"
#include "Model/Calendar.hpp"
#include "Model/OpenIn.hpp"
#include "Model/OpenOptions.hpp"
#include "Model/TrayIconStyle.hpp"
#include "Rules/RememberDuration.hpp"
#include "Settings/FocusDefault.hpp"
#include "Support/Time.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// The user's settings, "settings.json". A value: the shell owns the current one and
// hands out copies.
struct AppSettings {
    static constexpr std::string_view defaultSearchURL = LauncherInput::defaultSearchURL;

    bool alwaysAsk = true;
    bool dryRun = false;
    int64_t logRetentionDays = 30;
    bool keepHistory = true;
    std::vector<BrowserTarget> hiddenTargets;
    std::vector<BrowserTarget> targetOrder;
    bool useSessions = true;
    bool useHistory = true;
    bool useContext = true;
    bool useSafariHistory = false;
    bool pickerAtCursor = false;
    bool orderByUsage = true;
    bool checkLinkSafety = true;
    bool updatePopularity = true;
    bool stripTracking = true;
    std::string searchURL{defaultSearchURL};
    bool launcherHotkey = true;
    bool useSourceWindow = false;
    bool showSiteInfoAutomatically = false;
    bool bounceHotkey = true;
    bool showOpenWindows = true;
    int64_t pickerVisibleCount = 10;
    int64_t pickerColumns = 0;
    bool unwrapRedirects = true;
    bool expandShortLinks = true;
    bool forceHTTPS = false;
    std::vector<std::string> forceHTTPSExceptions;
    bool appLinks = true;
    std::map<std::string, bool> appLinkOverrides;
    bool noPickerWhenLocked = true;
    std::optional<FocusDefault> focusDefault;
    std::vector<RememberDuration> rememberDurations = RememberDuration::defaults();
    AlternativeModifier alternativeModifier = AlternativeModifier::commandOption;
    std::optional<BrowserTarget> alternativeBrowser;
    AlternativeAction alternativeAction = AlternativeAction::openAlternative;
    OpenIn openIn = OpenIn::newTab;
    bool openInBackground = false;
    bool cleanCopiedLinks = false;
    bool showTrayIcon = true;
    TrayIconStyle trayIconStyle = TrayIconStyle::stack;

    AppSettings() = default;

    // The largest "settings.json" read.
    static constexpr size_t maxFileBytes = size_t(4) << 20;

    // Defaults when there is no file. Throws FileError (unreadable, not a regular file,
    // larger than maxFileBytes) or DecodingError (not a settings document; its text
    // names the key); the file is left as it is.
    static AppSettings load(const std::filesystem::path& file);
    // Writes the document atomically, pretty-printed with sorted keys, through a
    // symbolic link at `file`. An existing file that does not load is first set aside
    // ("NAME.corrupt", "NAME.corrupt.1", …) rather than overwritten; its new location
    // is returned then. Throws FileError.
    std::optional<std::filesystem::path> save(const std::filesystem::path& file) const;

    // The document's text and back. Decoding normalises the remember durations
    // against `now` in `calendar`; throws DecodingError, located at the key
    // ('key "alwaysAsk": type must be boolean, but is string').
    std::string encoded() const;
    static AppSettings decode(std::string_view text, Timestamp now, const Calendar& calendar);

    // Whether links open in a new window.
    bool openInNewWindow() const { return openIn == OpenIn::newWindow; }
    OpenOptions openOptions() const { return {openIn, openInBackground}; }

    // `targetOrder` entries that are still current targets, then the other current
    // targets as given; hidden targets and repeats left out.
    std::vector<BrowserTarget> orderedTargets(const std::vector<BrowserTarget>& allTargets) const;
    // The parameters the signal index is built with.
    IndexBuilder indexBuilder() const;

    bool operator==(const AppSettings&) const = default;
};

}  // namespace qg

template <>
struct std::hash<qg::AppSettings> {
    size_t operator()(const qg::AppSettings& s) const noexcept;
};
