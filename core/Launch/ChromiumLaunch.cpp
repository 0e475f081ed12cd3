#include "Launch/ChromiumLaunch.hpp"

#include "Catalog/ProcessCommandLine.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/Json.hpp"
#include "Support/Unicode.hpp"

namespace qg {

namespace {

constexpr std::string_view dataDirSwitch = "--user-data-dir";
constexpr std::string_view portSwitch = "--remote-debugging-port";
constexpr size_t maxActivePortFile = 64 * 1024;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool marksAutomation(std::string_view arg) {
    return arg == "--enable-automation" || arg == "--remote-debugging-pipe" || startsWith(arg, "--headless") ||
           startsWith(arg, "--test-type") || arg == "--disable-field-trial-config";
}

// Lines split at every line-break character, empty lines left out.
std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (char32_t c : Unicode::codePoints(text)) {
        bool lineBreak =
            c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (lineBreak) {
            if (!current.empty()) lines.push_back(std::move(current));
            current.clear();
        } else {
            // Only the first line's digits matter; other characters are kept as a marker.
            current += c < 0x80 ? static_cast<char>(c) : '\x7f';
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

ChromiumLaunch::ChromiumLaunch(const std::vector<std::string>& arguments) {
    bool marker = false;
    auto setFolder = [&](std::string_view value) {
        if (value.empty())
            userDataDir.reset();
        else
            userDataDir = standardized(value);
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view arg = arguments[i];
        bool hasNext = i + 1 < arguments.size();
        if (startsWith(arg, dataDirSwitch) && arg.size() > dataDirSwitch.size() && arg[dataDirSwitch.size()] == '=') {
            setFolder(arg.substr(dataDirSwitch.size() + 1));
        } else if (arg == dataDirSwitch && hasNext) {
            setFolder(arguments[++i]);
        } else if (startsWith(arg, portSwitch) && arg.size() > portSwitch.size() && arg[portSwitch.size()] == '=') {
            debuggingPort = portNumber(arg.substr(portSwitch.size() + 1));
        } else if (arg == portSwitch && hasNext) {
            debuggingPort = portNumber(arguments[++i]);
        } else if (marksAutomation(arg)) {
            marker = true;
        }
    }
    bool toolFolder = false;
    if (userDataDir) {
        auto lower = Unicode::asciiLower(*userDataDir);
        toolFolder = lower.find("playwright") != std::string::npos || lower.find("puppeteer") != std::string::npos ||
                     lower.find("chromedriver") != std::string::npos;
    }
    isAutomation = marker || toolFolder;
}

std::optional<int> ChromiumLaunch::portNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 65535) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::string> ChromiumLaunch::readText(const std::string& path) {
    try {
        auto text = AtomicFile::read(path, maxActivePortFile);
        if (!text || !Unicode::isValidUTF8(*text)) return std::nullopt;
        return text;
    } catch (const FileError&) {
        return std::nullopt;
    }
}

namespace {

// The non-empty lines of the data folder's "DevToolsActivePort" file; none when it cannot be read.
std::vector<std::string> activePortLines(const std::string& dataDir, const ChromiumLaunch::FileReader& read) {
    if (dataDir.empty() || !read) return {};
    std::string file = dataDir;
    if (file.back() != '/') file += '/';
    file += "DevToolsActivePort";
    auto text = read(file);
    if (!text) return {};
    return nonEmptyLines(*text);
}

}  // namespace

std::optional<int> ChromiumLaunch::activePort(const std::string& dataDir, const FileReader& read) {
    auto lines = activePortLines(dataDir, read);
    if (lines.empty()) return std::nullopt;
    auto number = portNumber(trimBlanks(lines.front()));
    if (!number || *number < 1) return std::nullopt;
    return number;
}

std::optional<std::string> ChromiumLaunch::activeBrowserPath(const std::string& dataDir, int port,
                                                             const FileReader& read) {
    auto lines = activePortLines(dataDir, read);
    if (lines.size() < 2 || portNumber(trimBlanks(lines[0])) != port) return std::nullopt;
    auto path = trimBlanks(lines[1]);
    if (path.empty()) return std::nullopt;
    return std::string(path);
}

std::vector<int> ChromiumLaunch::ports(const std::optional<std::string>& defaultDataDir, const FileReader& read) const {
    std::vector<int> found;
    const auto& dataDir = userDataDir ? userDataDir : defaultDataDir;
    if (dataDir)
        if (auto active = activePort(*dataDir, read)) found.push_back(*active);
    if (debuggingPort && *debuggingPort >= 1 && (found.empty() || found.front() != *debuggingPort))
        found.push_back(*debuggingPort);
    return found;
}

std::optional<int> ChromiumLaunch::port(const std::optional<std::string>& defaultDataDir,
                                        const FileReader& read) const {
    auto found = ports(defaultDataDir, read);
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::string ChromiumLaunch::standardized(std::string_view path) {
    std::string out = ProcessInspector::expand(path);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

void to_json(nlohmann::json& j, const ChromiumLaunch& launch) {
    j = nlohmann::json::object();
    if (launch.userDataDir) j["userDataDir"] = *launch.userDataDir;
    if (launch.debuggingPort) j["debuggingPort"] = *launch.debuggingPort;
    j["isAutomation"] = launch.isAutomation;
}

void from_json(const nlohmann::json& j, ChromiumLaunch& launch) {
    launch.userDataDir = Json::optional<std::string>(j, "userDataDir");
    launch.debuggingPort = Json::optional<int>(j, "debuggingPort");
    launch.isAutomation = Json::required<bool>(j, "isAutomation");
}

}  // namespace qg
