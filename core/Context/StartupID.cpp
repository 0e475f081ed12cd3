#include "Context/StartupID.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace qg {

namespace {

std::optional<pid_t> pidOf(std::string_view digits) {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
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
        const size_t end = i + 1 < fields.size() ? id.find(';') : id.size();
        if (end == std::string_view::npos) return std::nullopt;
        fields[i] = id.substr(0, end);
        id.remove_prefix(std::min(id.size(), end + 1));
    }
    if (fields[0] != hostName) return std::nullopt;
    auto pid = pidOf(fields[3]);
    if (!pid) return std::nullopt;
    return StartupLauncher{*pid, {}};
}

}  // namespace

std::optional<StartupLauncher> StartupID::parse(std::string_view id, std::string_view hostName) {
    if (hostName.empty()) return std::nullopt;
    if (auto time = id.rfind("_TIME"); time != std::string_view::npos) id = id.substr(0, time);
    if (id.find(';') != std::string_view::npos) return parseKDE(id, hostName);
    // "PROGRAM-PID-HOST-...": the first "-HOST-" after a process id and a program name.
    const std::string marker = "-" + std::string(hostName) + "-";
    for (size_t at = id.find(marker); at != std::string_view::npos; at = id.find(marker, at + 1)) {
        const std::string_view before = id.substr(0, at);
        const size_t dash = before.rfind('-');
        if (dash == std::string_view::npos || dash == 0) continue;
        if (auto pid = pidOf(before.substr(dash + 1)))
            return StartupLauncher{*pid, std::string(before.substr(0, dash))};
    }
    return std::nullopt;
}

std::string StartupID::hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace qg
