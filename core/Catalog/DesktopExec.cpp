#include "Catalog/DesktopExec.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace qg::DesktopExec {

namespace {
constexpr std::array<std::string_view, 17> droppedTokens{"%f",
                                                         "%F",
                                                         "%u",
                                                         "%U",
                                                         "%d",
                                                         "%D",
                                                         "%n",
                                                         "%N",
                                                         "%i",
                                                         "%c",
                                                         "%k",
                                                         "%v",
                                                         "%m",
                                                         "@@",
                                                         "@@u",
                                                         "@@f",
                                                         "--file-forwarding"};
}  // namespace

std::vector<std::string> arguments(std::string_view exec) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false, started = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else if (c != '\\') {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (started) tokens.push_back(std::move(current));
            current.clear();
            started = false;
        } else if (c == '"') {
            quoted = true;
            started = true;
        } else {
            current += c;
            started = true;
        }
    }
    if (started) tokens.push_back(std::move(current));

    std::vector<std::string> out;
    for (auto& token : tokens) {
        if (std::find(droppedTokens.begin(), droppedTokens.end(), token) != droppedTokens.end()) continue;
        std::string unescaped;
        unescaped.reserve(token.size());
        for (size_t i = 0; i < token.size(); ++i) {
            unescaped += token[i];
            if (token[i] == '%' && i + 1 < token.size() && token[i + 1] == '%') ++i;
        }
        out.push_back(std::move(unescaped));
    }
    return out;
}

std::string resolve(const std::string& program, const std::optional<std::string>& searchPath,
                    const std::function<bool(const std::string&)>& isExecutable) {
    if (!program.empty() && program.front() == '/') return program;
    std::string path = searchPath.value_or("/usr/local/bin:/usr/bin:/bin");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            std::string candidate = path.substr(start, end - start) + "/" + program;
            if (isExecutable && isExecutable(candidate)) return candidate;
        }
        start = end + 1;
    }
    return program;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace qg::DesktopExec
