#pragma once

#include "Import/VeljaImport.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace qg {

class AppModel;
class ImportDialogs;
class InterfaceFlags;
class Workspace;

// Bringing Velja's settings over: the one-time offer after launch, and the import
// itself, which reads a copy of Velja's preferences file, shows the plan and applies
// it through the model only when the user confirms. Main thread only; every window is modal.
class VeljaImportFlow {
  public:
    VeljaImportFlow(AppModel& model, Workspace& workspace, ImportDialogs& dialogs);

    // Whether a copy of Velja's file lies where the user would have put it (Velja
    // itself never runs here).
    bool isVeljaInstalled() const;
    // Offers the import once, when there is such a file; the offer is remembered in `defaults`.
    void offerIfNeeded(InterfaceFlags& defaults);
    // Reads `file`, plans, shows the preview and applies on "Import". A file that cannot
    // be read offers to choose another one; where there is none, the file chooser opens
    // in the home folder at once.
    void importFrom(const std::filesystem::path& file);

    // One line per item: its mark, a blank and its text.
    static std::string previewText(const std::vector<VeljaImportItem>& items);

  private:
    std::optional<std::filesystem::path> chooseFile(const std::filesystem::path& folder);

    AppModel& model_;
    Workspace& workspace_;
    ImportDialogs& dialogs_;
};

}  // namespace qg
