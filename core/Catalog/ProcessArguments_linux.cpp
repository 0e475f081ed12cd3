#include "Catalog/ProcessArguments.hpp"

#include <unistd.h>

#include <fstream>

namespace qg::ProcessArguments {

std::optional<std::string> commandLine(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    long argMax = sysconf(_SC_ARG_MAX);
    size_t cap = argMax > 0 ? static_cast<size_t>(argMax) : size_t(2) << 20;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buffer[8192];
    while (text.size() < cap) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() <= 0) break;
        text.append(buffer, static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) return std::nullopt;
    if (text.size() > cap) text.resize(cap);
    return text;
}

std::optional<std::vector<std::string>> arguments(std::int32_t pid) {
    auto text = commandLine(pid);
    if (!text) return std::nullopt;
    return splitCommandLine(*text);
}

}  // namespace qg::ProcessArguments
