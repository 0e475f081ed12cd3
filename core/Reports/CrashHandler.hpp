#pragma once

#include <filesystem>
#include <string>

namespace qg {

// Writes a crash report when the process dies of a fatal signal (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS): "Quillgate-<UTC time>.crash" in the
// folder, with the version, the program that runs (/proc/self/exe, whatever name it
// was started by), the signal, the faulting address and the backtrace: each frame as
// its module and the offset in it, then each module with its build id. Paths in the
// home folder are written from "~". The handler runs on a stack of its own and only
// makes async-signal-safe calls; once the report is written the signal ends the
// process as it would have without it.
namespace CrashHandler {

// Creates the folder (private to the user) and installs the handler; false when the
// folder cannot be made. Call once, early, from the main thread.
bool install(const std::filesystem::path& folder, const std::string& version);

// The file name for a crash at `unixSeconds` (UTC): "Quillgate-2026-12-14-213005.crash".
// Writes into `out` (at least 64 bytes) without allocating; returns the length.
size_t fileName(long long unixSeconds, char* out);

}  // namespace CrashHandler
}  // namespace qg
