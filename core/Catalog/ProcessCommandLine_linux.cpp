#include "Catalog/ProcessCommandLine.hpp"

#include "Catalog/ProcessArguments.hpp"

namespace qg::ProcessInspector {

// /proc/PID/cmdline is empty for a process without arguments (a kernel thread, a zombie).
std::optional<std::vector<std::string>> arguments(std::int32_t pid) {
    auto text = ProcessArguments::commandLine(pid);
    if (!text) return std::nullopt;
    if (text->empty()) return std::vector<std::string>{};
    return ProcessArguments::splitCommandLine(*text);
}

}  // namespace qg::ProcessInspector
