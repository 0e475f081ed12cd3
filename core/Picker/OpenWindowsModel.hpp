#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "OpenTabs/OpenWindows.hpp"
#include "OpenTabs/OpenWindowsCollector.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qg {

// The state of the picker's open-windows panel: whether the windows are still being
// read, the windows grouped by browser and profile, the browsers that could not be
// listed, and the keyboard selection. Main thread only; a load that was replaced or
// cancelled never writes.
class OpenWindowsModel {
  public:
    enum class Phase { loading, loaded };

    struct Issue {
        std::string desktopID;
        std::string name;
        OpenWindowsCollector::Problem problem;
        // The process it is about and that process's own data folder, where the browser
        // runs several (see OpenWindowsCollector::Issue).
        std::optional<std::int32_t> process;
        std::optional<std::string> dataDir;
        // The desktop id, "|" and the problem's text, then "|" and the process where
        // it names one: one browser may have several.
        std::string id() const {
            return desktopID + "|" + problem.text() + (process ? "|" + std::to_string(*process) : "");
        }
        bool operator==(const Issue&) const = default;
    };

    struct Result {
        std::vector<OpenWindows::Group> groups;
        std::vector<Issue> issues;
        bool operator==(const Result&) const = default;
    };

    using Point = std::pair<double, double>;
    // Lists the windows for a catalog and hands the result to `done` on the main thread,
    // at most once.
    using Done = std::function<void(Result)>;
    using Loader = std::function<void(const BrowserCatalog& catalog, Done done)>;

    OpenWindowsModel();
    OpenWindowsModel(const OpenWindowsModel&) = delete;
    OpenWindowsModel& operator=(const OpenWindowsModel&) = delete;

    Phase phase() const { return phase_; }
    const std::vector<OpenWindows::Group>& groups() const { return groups_; }
    const std::vector<Issue>& issues() const { return issues_; }
    int selected() const { return selected_; }
    // The entries of all groups in group order: the panel's rows, indexed by `selected`.
    const std::vector<OpenWindows::Entry>& entries() const { return entries_; }
    // A load is running whose result is still awaited.
    bool isLoading() const { return awaiting_; }

    // Empties the panel and lists anew; an earlier load's result is dropped.
    void load(const BrowserCatalog& catalog, const Loader& loader);
    // Stops waiting for the running load.
    void cancel();
    // Moves the selection by the step, wrapping around; nothing without entries.
    void move(int step);
    // The pointer is over the row at `position`: it is selected when the pointer moved
    // since the selection last moved by keyboard.
    void hover(int position);
    void setSelected(int position);

    // Where the pointer is; none where it cannot be known.
    std::function<std::optional<Point>()> mouseLocation;
    // Any observed value changed.
    std::function<void()> onChange;

  private:
    void finish(Result result);
    void changed();

    Phase phase_ = Phase::loading;
    std::vector<OpenWindows::Group> groups_;
    std::vector<Issue> issues_;
    std::vector<OpenWindows::Entry> entries_;
    int selected_ = 0;
    std::optional<Point> keyboardMouse_;
    bool awaiting_ = false;
    // Each load's result is taken only while its number is the current one.
    unsigned generation_ = 0;
    std::shared_ptr<OpenWindowsModel*> self_;
};

namespace OpenWindowsLoader {

// The assembled listing grouped for the panel, with one issue per collected problem.
OpenWindowsModel::Result finish(const OpenWindowsCollector::Raw& raw, const BrowserCatalog& catalog,
                                const std::set<std::string>& refused, const OpenWindowsCollector::TitlesOf& titles,
                                const OpenWindowsCollector::DesktopIDOfApp& desktopIDOfApp);

}  // namespace OpenWindowsLoader
}  // namespace qg
