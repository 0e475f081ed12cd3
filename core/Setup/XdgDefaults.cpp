#include "Setup/XdgDefaults.hpp"

#include <array>
#include <string_view>

namespace qg::XdgDefaults {

namespace {

std::string trimmed(std::string_view text) {
    const auto blank = " \t\r\n";
    const auto first = text.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blank) - first + 1));
}

// The xdg-settings property of a role with its sub-property, and the link types it covers.
struct RoleCommands {
    std::vector<std::string> property;
    std::vector<std::string> schemes;
};

RoleCommands commands(Role role) {
    if (role == Role::browser) return {{"default-web-browser"}, {"http", "https"}};
    return {{"default-url-scheme-handler", "mailto"}, {"mailto"}};
}

std::vector<std::string> join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The helper's output, or IntegrationError with its error text. `missingFile`: what a
// silent status 2 (xdg-utils' "a file named on the command line is missing") means.
std::string checked(const HelperRunner& run, const std::vector<std::string>& arguments,
                    const std::string& missingFile = {}) {
    const HelperResult result = run(arguments);
    if (result.started && result.exitCode == 0) return result.output;
    std::string text = trimmed(result.error);
    if (text.empty() && result.started && result.exitCode == 2 && !missingFile.empty()) text = missingFile;
    if (text.empty()) {
        // Without its own words, the command says what failed.
        std::string command;
        for (const auto& argument : arguments) command += (command.empty() ? "" : " ") + argument;
        text = result.started ? "\"" + command + "\" ended with status " + std::to_string(result.exitCode)
                              : "\"" + command + "\" could not be started";
    }
    throw IntegrationError(text);
}

std::optional<std::string> query(const HelperRunner& run, const std::string& mimeType) {
    const HelperResult result = run({"xdg-mime", "query", "default", mimeType});
    if (!result.started || result.exitCode != 0) return std::nullopt;
    // The first line: some desktops list several handlers, one a line.
    std::string first = trimmed(std::string_view(result.output).substr(0, result.output.find('\n')));
    if (first.empty()) return std::nullopt;
    return first;
}

bool handles(const std::string& scheme, const std::string& desktopID, const HelperRunner& run) {
    return query(run, "x-scheme-handler/" + scheme) == desktopID;
}

}  // namespace

bool isDefault(Role role, const std::string& desktopID, const DefaultAppLookup& lookup) {
    for (const auto& scheme : commands(role).schemes)
        if (lookup("x-scheme-handler/" + scheme) != desktopID) return false;
    return true;
}

DefaultAppLookup queryThrough(HelperRunner run) {
    return [run = std::move(run)](const std::string& mimeType) { return query(run, mimeType); };
}

void makeDefault(Role role, const std::string& desktopID, const HelperRunner& run) {
    const RoleCommands wanted = commands(role);
    // xdg-settings finds no desktop entry of that id: the program was uninstalled while running.
    checked(run, join(join({"xdg-settings", "set"}, wanted.property), {desktopID}),
            "The desktop entry " + desktopID +
                " is gone: QuillGate was uninstalled or moved. Install it again, then make it the default.");
    for (const auto& scheme : wanted.schemes)
        if (!handles(scheme, desktopID, run))
            checked(run, {"xdg-mime", "default", desktopID, "x-scheme-handler/" + scheme});
}

}  // namespace qg::XdgDefaults
