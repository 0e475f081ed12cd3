#include "app/Platform/HelperProcess.hpp"

#include "Catalog/DesktopExec.hpp"
#include "Support/HelperProgram.hpp"
#include "Support/Unicode.hpp"

#include <cstdlib>

namespace qg {

HelperResult runHelper(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    HelperResult result;
    if (arguments.empty()) {
        result.started = false;
        result.error = "no program to run";
        return result;
    }
    const char* searchPath = std::getenv("PATH");
    const std::string program =
        DesktopExec::resolve(arguments.front(), searchPath ? std::optional<std::string>(searchPath) : std::nullopt,
                             DesktopExec::isExecutableFile);
    if (program.empty() || program.front() != '/') {
        result.started = false;
        result.error = arguments.front() + " could not be started: it is not on the search path";
        return result;
    }
    // In a process group of its own, which is ended as a whole at the limit: a script
    // helper's own helpers (xdg-settings runs xdg-mime, which runs grep) end with it.
    auto run = HelperProgram::run(program, {arguments.begin() + 1, arguments.end()}, {.limit = limit});
    if (run.startError) {
        result.started = false;
        result.error = run.error;
        return result;
    }
    if (run.timedOut) {
        result.started = false;
        result.error = arguments.front() + " did not finish within " + std::to_string(limit.count() / 1000) + " s";
        return result;
    }
    result.exitCode = run.status;
    result.output = Unicode::sanitized(run.output);
    result.error = Unicode::sanitized(run.error);
    return result;
}

}  // namespace qg
