/*
 * Turns os-release text into one display name and reports the architecture fixed at build time.
 * currentOSName hands the whole text of the first file that opens to osName, which gathers the
 * fields into a map and then picks from them.
 */
#include "Reports/SystemFacts.hpp"

#include <fstream>
#include <map>
#include <sstream>

namespace qg::SystemFacts {

namespace {
// A value of os-release: shell-like quoting with backslash escapes.
std::string unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        std::string out;
        for (size_t i = 0; i < value.size(); ++i) {
            // Only double quotes have escapes: "a\"b" gives a"b, while between single quotes a
            // backslash stays. One at the very end is kept, as nothing follows it.
            if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}
}  // namespace

std::string osName(std::string_view osRelease) {
    std::map<std::string, std::string> fields;
    std::istringstream in{std::string(osRelease)};
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        // A key given twice keeps its last value.
        fields[line.substr(0, equals)] = unquote(std::string_view(line).substr(equals + 1));
    }
    auto field = [&](const char* key) {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    };
    if (!field("PRETTY_NAME").empty()) return field("PRETTY_NAME");
    // An empty value counts as missing. With VERSION_ID=12 and no NAME the result is "Linux 12".
    std::string name = field("NAME").empty() ? std::string("Linux") : field("NAME");
    std::string version = field("VERSION_ID").empty() ? field("VERSION") : field("VERSION_ID");
    return version.empty() ? name : name + " " + version;
}

std::string currentOSName() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        // The first file that opens ends the search, even when its text names no system and osName
        // falls back to "Linux".
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        return osName(text.str());
    }
    return "Linux";
}

std::string buildArchitecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i386";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv)
    return "riscv64";
#elif defined(__powerpc64__)
    return "ppc64le";
#elif defined(__s390x__)
    return "s390x";
#else
    return "unknown";
#endif
}

}  // namespace qg::SystemFacts
