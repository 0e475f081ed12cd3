#pragma once

#include "Context/DesktopIndex.hpp"
#include "OpenTabs/OpenWindowsCollector.hpp"
#include "Picker/OpenWindowsModel.hpp"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Lists the open windows of this desktop's running browsers for the picker's panel.
namespace qg::OpenWindowsLoader {

// This user's running browser processes that can be listed, each browser once (its
// helper processes left out: see ProcessTree::isSubprocess), with their launch times and
// command lines, by the desktop entries of this system.
std::vector<OpenWindowsCollector::Running> runningApps();
// The same by the desktop entries of the index.
std::vector<OpenWindowsCollector::Running> runningApps(const DesktopIndex& index);

// The titles of the process's windows as the window manager lists them; none without
// an X server or for a process identifier below 1.
std::vector<std::string> windowTitles(pid_t pid);

// The desktop entry that starts a program (by its path, else by its file name): what a
// catalog browser of its own data folder is an instance of.
std::optional<std::string> desktopIDOfProgram(const DesktopIndex& index, const std::string& program);

// The display of a window whose process runs on another display than this application,
// where which one is not known (OpenWindows::Entry::display): no display is named so.
inline constexpr std::string_view unknownDisplay = "?";

// The display a process runs on (its DISPLAY, or WAYLAND_DISPLAY on a Wayland session),
// when it is another than this application's ("" for a process on none, a headless
// browser; `unknownDisplay` for another whose name is not known); nothing when it is the
// same or unknown.
std::optional<std::string> displayOf(pid_t pid);
// The same from the process's environment block as the system gives it (variables ended
// by a null character) and this application's own DISPLAY and WAYLAND_DISPLAY (empty
// where unset). `windowHere` tells whether the process has a window on this display,
// nothing where that cannot be told.
std::optional<std::string> displayIn(std::string_view environment, std::string_view ownX11, std::string_view ownWayland,
                                     const std::function<std::optional<bool>()>& windowHere);
// Marks each listed window of a process on another display with that display, and puts
// the groups of windows on this display first.
void markDisplays(OpenWindowsModel::Result& result, const std::function<std::optional<std::string>(pid_t)>& display);

// A known browser's default data folder on this system.
std::optional<std::string> defaultDataDir(std::string_view desktopID);

// Whether the process is this user's, no helper, and a program the index names `desktopID`.
bool isBrowserProcess(const DesktopIndex& index, std::int32_t pid, std::string_view desktopID);

// DevTools listings begun before the running browsers are looked for: on the ports the
// default data folders of the index's Chromium browsers name (see
// OpenWindowsCollector::EarlyListings).
OpenWindowsCollector::EarlyListings beginListings(const DesktopIndex& index);

// Collects and assembles the windows of the running browsers (blocking; off the main thread).
OpenWindowsModel::Result load(const BrowserCatalog& catalog, const std::vector<OpenWindowsCollector::Running>& apps);
// The same, the programs named by the desktop entries of the index, a process's listing
// taken from `early` where it has the one the process would be asked for.
OpenWindowsModel::Result load(const BrowserCatalog& catalog, const std::vector<OpenWindowsCollector::Running>& apps,
                              const DesktopIndex& index, const OpenWindowsCollector::EarlyListings* early = nullptr);

// The panel's lister: the listing runs on Qt's thread pool and its result is handed
// back on the main thread.
OpenWindowsModel::Loader lister();

}  // namespace qg::OpenWindowsLoader
