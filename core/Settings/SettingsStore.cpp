/*
 * Binds the settings document to the generic store by pairing its decoder and encoder with its
 * size limit.
 */
#include "Settings/SettingsStore.hpp"

namespace qg {

SettingsStore::SettingsStore(std::filesystem::path file, AppSettings initial, Unreadable unreadable)
    : DocumentStore<AppSettings>(std::move(file), codec(), std::move(initial), unreadable) {}

SettingsStore::Codec SettingsStore::codec() {
    return {[](std::string_view text) {
                // The clock and calendar are read inside the lambda, so a later decode uses its
                // own moment, not that of the store's creation.
                return AppSettings::decode(text, std::chrono::system_clock::now(), Calendar::current());
            },
            [](const AppSettings& settings) { return settings.encoded(); }, AppSettings::maxFileBytes};
}

}  // namespace qg
