/*
 * Backs the general settings tab, passing changes to the host and producing the texts shown beside
 * the controls. The login entry and the start-up check are mirrored in members, which hold their
 * defaults until the tab has appeared once. Other values are read from the host when asked for.
 */
#include "SettingsPanes/GeneralTabModel.hpp"

#include "SettingsPanes/DateText.hpp"
#include "Support/L10n.hpp"

#include <algorithm>
#include <exception>

namespace qg {

void GeneralTabModel::appear() {
    host_.refreshDefaultBrowserStatus();
    readLoginItem();
    // The host stores the opposite flag, "check disabled", so it is negated here and again when
    // written.
    checkDefault_ = !host_.defaultBrowserCheckDisabled();
}

void GeneralTabModel::setCheckDefault(bool on) {
    checkDefault_ = on;
    host_.setDefaultBrowserCheckDisabled(!on);
}

void GeneralTabModel::setOpenAtLogin(bool on) {
    // Asks the host rather than the mirrored member, which may be out of date if the entry changed
    // since the tab was shown. When nothing needs changing, an earlier error text is left
    // standing.
    if (host_.isLoginItem() != on) {
        try {
            host_.setLoginItem(on);
            loginError_.reset();
        } catch (const std::exception& error) {
            loginError_ = error.what();
        }
    }
    // Read back after success and failure alike, so the switch shows the state the entry really
    // has, not the one asked for.
    readLoginItem();
}

void GeneralTabModel::setVisibleCount(int64_t count) {
    host_.updateSettings([&](AppSettings& settings) {
        // Out-of-range input is pulled to the nearest limit instead of being refused: 2 becomes 4
        // and 30 becomes 20.
        settings.pickerVisibleCount = std::clamp(count, minVisibleCount, maxVisibleCount);
    });
}

void GeneralTabModel::setRetentionDays(int64_t days) {
    host_.updateSettings([&](AppSettings& settings) {
        // Clamped likewise: 0 becomes 1 day and 400 becomes 365.
        settings.logRetentionDays = std::clamp(days, minRetentionDays, maxRetentionDays);
    });
}

std::string GeneralTabModel::visibleCountLabel() const {
    // The cast matches the %lld placeholder, as int64_t is not long long on every platform.
    return L10n::tr("Browsers shown before \u201CShow more\u201D: %lld",
                    {static_cast<long long>(host_.settings().pickerVisibleCount)});
}

std::string GeneralTabModel::retentionLabel() const {
    return L10n::tr("Keep the log for %lld days", {static_cast<long long>(host_.settings().logRetentionDays)});
}

std::vector<std::pair<int64_t, std::string>> GeneralTabModel::columnOptions() {
    // The first of each pair is the value, the second its label; the digits need no translation.
    return {{0, L10n::tr("Automatic")}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}};
}

std::string GeneralTabModel::searchCaption() {
    // Looked up as one text and not formatted: "%s" shows as it is.
    return L10n::tr(
        "Used when what you type is not an address; %s is replaced by the search words. Example: "
        "https://duckduckgo.com/?q=%s");
}

std::string GeneralTabModel::popularityStatus() const {
    const auto updated = host_.popularityUpdatedAt();
    if (!updated) return L10n::tr("Not downloaded yet");
    // The age is worded against the host's clock at the time of the call, so a text kept on screen
    // grows stale.
    return L10n::tr("Last updated %@", {DateText::relative(*updated, host_.now())});
}

std::string GeneralTabModel::waylandPositionNote() {
    return L10n::tr(
        "This is a Wayland session: programs cannot learn where the mouse pointer is, so the picker is "
        "always centered.");
}

}  // namespace qg
