#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// What /proc tells about one process of this machine.
struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    uid_t uid = 0;
    std::string comm;                   // the kernel's short name (at most 15 bytes; a script's file name)
    std::string executable;             // target of /proc/PID/exe, empty when unreadable
    std::vector<std::string> argv;      // /proc/PID/cmdline as ProcessArguments splits it; empty when unreadable
    unsigned long long startTicks = 0;  // when it started, in clock ticks after boot
    pid_t session = 0;                  // the session it belongs to (its leader's process id)
    char state = 0;                     // the kernel's letter for it: 'R', 'S', 'Z' (a zombie), ...
    bool exiting = false;               // on its way out: it ran its last code, the kernel tears it down

    // Whether the process has ended or is ending: exiting, a zombie, or with neither its
    // command line nor its executable readable (the kernel has taken its memory, or it is
    // a kernel thread). What it ran can no longer be told.
    bool ending() const;

    // The names under which the program may be known: the executable's file name,
    // argv[0]'s file name and the short name; for an interpreter running a script,
    // only the script's file name and the short name. Each once.
    std::vector<std::string> programNames() const;
    // The one name that says what the process does: for an interpreter running a
    // script, the script's file name; for "sh -c ..." and the like, the interpreter's;
    // otherwise argv[0]'s file name, else the short name.
    std::string program() const;
};

namespace ProcessTree {
// Nothing when the process does not exist (any more) or /proc cannot be read.
std::optional<ProcessInfo> read(pid_t pid);
// `read` for a process whose owner, executable and command line are already known (from
// `owner`, `executable` and ProcessArguments): only its short name, parent and start time
// are read.
std::optional<ProcessInfo> read(pid_t pid, uid_t uid, std::string executable, std::vector<std::string> argv);
// Whom the process runs as, from one look at /proc/PID (root for a process that cannot be
// inspected); nothing when it does not exist (any more).
std::optional<uid_t> owner(pid_t pid);
// The process's executable and its short name alone, as `read` finds them (empty when
// unreadable: the executable of a kernel thread, or of another user's process): one or
// two reads where `read` makes a dozen, to tell most processes from a program looked for.
std::string executable(pid_t pid);
std::string shortName(pid_t pid);
// The value of one variable of the environment the process started with; nothing when
// it has none or the environment cannot be read.
std::optional<std::string> environment(pid_t pid, std::string_view name);
// The process identifiers /proc lists, ascending.
std::vector<pid_t> all();
// Whether the process is a sub-process of a program (one of its helpers) rather than the
// program a user started: it names its type ("--type=renderer", "--type=zygote", …: the helpers of the Chromium
// family), or its parent (when given) is a process of the same user running the same
// executable as a program, not as a helper. The second holds whatever the command line
// says, also for a helper that was forked but has not yet started its own program and so
// still shows its parent's. A program a helper starts (a browser relaunched after an
// update) is no sub-process.
bool isSubprocess(const ProcessInfo& process, const ProcessInfo* parent);
// Whether a command line names a helper's type ("--type=…"), as `isSubprocess` takes it.
bool namesType(const std::vector<std::string>& argv);
// A start time in seconds since 1970-01-01; nothing when the boot time cannot be read.
std::optional<double> startedAt(unsigned long long startTicks);
// The file name of a path ("/usr/bin/sh" -> "sh").
std::string baseName(const std::string& path);
// Interpreters that run a script named by a later argument (sh, bash, python3, env, ...).
bool isInterpreter(const std::string& name);
}  // namespace ProcessTree

}  // namespace qg
