#include "Catalog/ProcessArguments.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qg::ProcessArguments {

std::optional<std::string> commandLine(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    long argMax = sysconf(_SC_ARG_MAX);
    size_t cap = argMax > 0 ? static_cast<size_t>(argMax) : size_t(2) << 20;
    const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Read in pieces: most command lines are short, and a buffer of the whole cap would be
    // allocated and cleared for every process.
    std::string text;
    char buffer[8192];
    bool failed = false;
    while (text.size() < cap) {
        const size_t wanted = std::min(sizeof buffer, cap - text.size());
        ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = text.empty();
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // The kernel fills a read as far as the arguments go: a short read is their end.
        if (static_cast<size_t>(n) < wanted) break;
    }
    ::close(fd);
    if (failed) return std::nullopt;
    return text;
}

std::optional<std::vector<std::string>> arguments(std::int32_t pid) {
    auto text = commandLine(pid);
    if (!text) return std::nullopt;
    return splitCommandLine(*text);
}

}  // namespace qg::ProcessArguments
