#pragma once

#include "Settings/AppSettings.hpp"
#include "Support/DocumentStore.hpp"

#include <filesystem>

namespace qg {

// The one owner of "settings.json": every change of the settings is applied to the
// settings as they are now (in memory, or in the file when it was edited by hand
// since it was read) and saved (DocumentStore).
class SettingsStore : public DocumentStore<AppSettings> {
  public:
    explicit SettingsStore(std::filesystem::path file, AppSettings initial = {},
                           Unreadable unreadable = Unreadable::setAside);

    // How the settings document is read (against the current time and calendar) and written.
    static Codec codec();
};

}  // namespace qg
