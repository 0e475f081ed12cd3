#pragma once

#include "Actions/TargetEntity.hpp"
#include "Settings/FocusDefault.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "Setup/DesktopHandlers.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The Focus filter: a browser target (and whether it is always used) that becomes the
// Focus default of the settings, with or without a running model.
namespace FocusFilter {

// The Focus default for a chosen entity id: none without one, and none when the id
// does not decode.
std::optional<FocusDefault> value(const std::optional<std::string>& browserID, bool alwaysUse);

// How a configured filter is shown: the browser's name with "Always open there" or
// "Suggested first in the picker", or "No browser".
struct Display {
    std::string title;
    std::optional<std::string> subtitle;
    bool operator==(const Display&) const = default;
};
Display display(const std::optional<TargetEntity>& browser, bool alwaysUse);

// The choices, worked out without the model from the data folder and the installed
// handlers: the catalog's targets in the order of settings.json (the defaults when it
// cannot be read), hidden ones left out; none when browsers.json cannot be read.
std::vector<TargetEntity> available(const QuillgatePaths& paths, const DesktopHandlers& installed);
// The available entities with exactly the ids asked for, in the order asked.
std::vector<TargetEntity> resolve(const std::vector<std::string>& ids, const std::vector<TargetEntity>& available);

// Without a model: sets the Focus default in the settings file (a missing file gives
// the default settings). A file that exists but cannot be read or decoded is left as
// it is: throws FileError or DecodingError. A failed save throws FileError.
void applyToFile(const std::filesystem::path& settingsFile, const std::optional<FocusDefault>& value);

}  // namespace FocusFilter
}  // namespace qg
