/*
 * Turns a startup-notification id into the launcher it names, working on the text alone without
 * looking at running processes. The timestamp is cut off first; a ';' then sends the id to
 * parseKDE, and other ids are searched for the host name between dashes. Both paths read the
 * process id through pidOf, which refuses malformed or out-of-range numbers.
 */
#include "Context/StartupID.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace qg {

namespace {

std::optional<pid_t> pidOf(std::string_view digits) {
    // Checked first because from_chars would accept a leading minus.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Wider than pid_t, so a number too large for it is caught below rather than narrowed.
    long long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value <= 1 ||
        value > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return static_cast<pid_t>(value);
}

// KDE's "HOST;SECONDS;MICROSECONDS;PID".
std::optional<StartupLauncher> parseKDE(std::string_view id, std::string_view hostName) {
    std::array<std::string_view, 4> fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        // The last field takes all that is left, so an extra ';' lands in the process id and pidOf
        // refuses it.
        const size_t end = i + 1 < fields.size() ? id.find(';') : id.size();
        if (end == std::string_view::npos) return std::nullopt;
        fields[i] = id.substr(0, end);
        id.remove_prefix(std::min(id.size(), end + 1));
    }
    if (fields[0] != hostName) return std::nullopt;
    auto pid = pidOf(fields[3]);
    if (!pid) return std::nullopt;
    StartupLauncher launcher{*pid, {}, {}, std::nullopt};
    long long seconds = 0, microseconds = 0;
    const auto [secondsEnd, secondsError] =
        std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), seconds);
    const auto [microsEnd, microsError] =
        std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), microseconds);
    // A malformed time leaves launchedAt unset but keeps the launcher; 12 and 500000 give 12.5.
    if (secondsError == std::errc() && secondsEnd == fields[1].data() + fields[1].size() &&
        microsError == std::errc() && microsEnd == fields[2].data() + fields[2].size())
        launcher.launchedAt = static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6;
    return launcher;
}

}  // namespace

std::optional<StartupLauncher> StartupID::parse(std::string_view id, std::string_view hostName) {
    // An empty name would make the marker "--" and match unrelated ids.
    if (hostName.empty()) return std::nullopt;
    if (auto time = id.rfind("_TIME"); time != std::string_view::npos) id = id.substr(0, time);
    if (id.find(';') != std::string_view::npos) return parseKDE(id, hostName);
    // "PROGRAM-PID-HOST-...": the first "-HOST-" after a process id and a program name.
    const std::string marker = "-" + std::string(hostName) + "-";
    // The host name may also occur in the program's name: with host "box",
    // "my-box-app-42-box-gedit-3" fails at the first marker, then gives "my-box-app", 42 and
    // "gedit".
    for (size_t at = id.find(marker); at != std::string_view::npos; at = id.find(marker, at + 1)) {
        const std::string_view before = id.substr(0, at);
        const size_t dash = before.rfind('-');
        if (dash == std::string_view::npos || dash == 0) continue;
        if (auto pid = pidOf(before.substr(dash + 1))) {
            // "LAUNCHED-SEQUENCE": the launched program's name up to the last "-".
            std::string_view after = id.substr(at + marker.size());
            const size_t sequence = after.rfind('-');
            after = sequence == std::string_view::npos ? std::string_view() : after.substr(0, sequence);
            return StartupLauncher{*pid, std::string(before.substr(0, dash)), std::string(after), std::nullopt};
        }
    }
    return std::nullopt;
}

std::string StartupID::hostName() {
    // Zeroed and passed one byte short, so the name stays terminated even when cut.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace qg
