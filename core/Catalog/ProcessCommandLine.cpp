#include "Catalog/ProcessCommandLine.hpp"

#include "Support/Unicode.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qg::ProcessInspector {

namespace {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

std::string standardize(std::string_view path) {
    if (path.empty()) return {};
    bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        auto part = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (part == "..") {
            if (!absolute)
                parts.push_back(part);
            else if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    if (out.empty()) return ".";
    return out;
}

}  // namespace

std::string expand(std::string_view path) {
    std::string text(path);
    if (text == "~" || text.rfind("~/", 0) == 0) text = homeFolder() + text.substr(1);
    return standardize(text);
}

std::optional<std::vector<std::string>> parse(std::string_view record) {
    if (record.size() < 4) return std::nullopt;
    std::int32_t argc = 0;
    std::memcpy(&argc, record.data(), sizeof argc);
    size_t pos = 4;
    while (pos < record.size() && record[pos] != '\0') ++pos;
    while (pos < record.size() && record[pos] == '\0') ++pos;
    std::vector<std::string> args;
    while (static_cast<std::int64_t>(args.size()) < argc && pos < record.size()) {
        size_t end = record.find('\0', pos);
        if (end == std::string_view::npos) end = record.size();
        args.push_back(Unicode::sanitized(record.substr(pos, end - pos)));
        pos = end + 1;
    }
    if (static_cast<std::int64_t>(args.size()) != argc) return std::nullopt;
    return args;
}

std::optional<std::string> userDataDir(const std::vector<std::string>& arguments) {
    static constexpr std::string_view withValue = "--user-data-dir=";
    for (size_t i = 0; i < arguments.size(); ++i) {
        const auto& arg = arguments[i];
        if (arg.rfind(withValue, 0) == 0) return expand(std::string_view(arg).substr(withValue.size()));
        if (arg == "--user-data-dir" && i + 1 < arguments.size()) return expand(arguments[i + 1]);
    }
    return std::nullopt;
}

}  // namespace qg::ProcessInspector
