#pragma once

#include "Model/BrowserTarget.hpp"
#include "Support/EnumText.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace qg {

// What could not be read: a profile's cookies or history, or (for a browser) its list of
// profiles.
enum class SignalSource { cookies, history, profiles };

namespace SignalSources {
inline constexpr auto names = enumText<SignalSource>(
    {{SignalSource::cookies, "cookies"}, {SignalSource::history, "history"}, {SignalSource::profiles, "profiles"}});
inline constexpr auto all = names.all();
inline std::string_view text(SignalSource value) { return names.text(value); }
inline std::optional<SignalSource> fromText(std::string_view text) { return names.fromText(text); }
}  // namespace SignalSources

// A browser database the index could not read, with the reason.
struct SourceIssue {
    BrowserTarget target;  // the profile (for Safari and a profile list the browser) whose data failed
    SignalSource source = SignalSource::cookies;
    std::string message;

    bool operator==(const SourceIssue&) const = default;
};

}  // namespace qg
