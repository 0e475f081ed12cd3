/*
 * Reads what the kernel says of running processes from /proc and works out the names a program may
 * be matched by. Both forms of `read` need the process's stat line, which `readStat` parses;
 * without it they give nothing. The full form then adds the user, executable and command line,
 * each left at its default when unreadable, and `ending` judges by those gaps. `program` picks one
 * name and `programNames` builds its list around that choice. Nothing read is kept between calls,
 * so a process may end between two looks at it.
 */
#include "Context/ProcessTree.hpp"

#include "Catalog/ProcessArguments.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <sstream>

namespace qg {

namespace {

// At most `cap` bytes of a file of /proc. Read in pieces: these files are mostly small,
// and a buffer of the whole cap would be allocated and cleared for every read. The kernel
// fills a read of these files as far as they go, so a short read is their end.
std::optional<std::string> slurp(const std::string& path, size_t cap = 1 << 20) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buffer[4096];
    // A file of 10000 bytes takes three reads: 4096, 4096 and 1808, the last shorter than wanted
    // and so the end. With a cap of 64 the first read already asks for no more than 64 bytes.
    while (data.size() < cap) {
        const size_t wanted = std::min(sizeof buffer, cap - data.size());
        ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0 && errno == EINTR) continue;
        // A failing read ends the loop like the end of the file does, so the caller gets what came
        // before it, perhaps an empty string; nothing is returned only when the open fails.
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < wanted) break;
    }
    ::close(fd);
    return data;
}

}  // namespace

std::string ProcessTree::baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    // A path ending in "/" gives an empty name, which `program` and `programNames` allow for.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ProcessTree::isInterpreter(const std::string& name) {
    static const std::array<const char*, 12> names = {"sh",   "bash",   "dash",    "zsh",  "ksh",  "env",
                                                      "perl", "python", "python3", "ruby", "node", "busybox"};
    if (std::find_if(names.begin(), names.end(), [&](const char* n) { return name == n; }) != names.end()) return true;
    // Versioned interpreters: python3.11, perl5.36 ...
    return name.rfind("python3.", 0) == 0 || name.rfind("perl5", 0) == 0;
}

std::vector<std::string> ProcessInfo::programNames() const {
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    const std::string main = program();
    // Both argv[0] and the executable are looked at, as a program can be started under an argv[0]
    // that differs from its file's name.
    bool interpreted = ProcessTree::isInterpreter(argv.empty() ? comm : ProcessTree::baseName(argv[0])) ||
                       ProcessTree::isInterpreter(ProcessTree::baseName(executable));
    // When `program` found no script, as for "sh -c ...", `main` is the interpreter itself and the
    // full list below applies. For {"python3", "/opt/tool.py"} it is "tool.py", and this branch is
    // taken.
    if (interpreted && !ProcessTree::isInterpreter(main)) {
        // An interpreter's own names would match every other script it runs.
        add(main);
        add(comm);
        return names;
    }
    add(ProcessTree::baseName(executable));
    if (!argv.empty()) add(ProcessTree::baseName(argv[0]));
    add(comm);
    add(main);
    return names;
}

namespace {
// The script an interpreter runs: its first argument that is no option and no
// "NAME=value"; none after "-c", "-m" or "-e" (the code is given inline).
std::optional<std::string> scriptOf(const std::vector<std::string>& argv) {
    for (size_t i = 1; i < argv.size(); ++i) {
        const auto& a = argv[i];
        if (a == "-c" || a == "-m" || a == "-e") return std::nullopt;
        // In {"env", "-i", "LANG=C", "/opt/tool"} the option and the assignment are passed over
        // and "/opt/tool" is returned. A word with a "/" counts as a path even if it holds a "=".
        if (a.empty() || a[0] == '-' || (a.find('=') != std::string::npos && a.find('/') == std::string::npos))
            continue;
        return a;
    }
    return std::nullopt;
}
}  // namespace

std::string ProcessInfo::program() const {
    std::string first = argv.empty() ? std::string() : ProcessTree::baseName(argv[0]);
    // Reached with no command line, and also when argv[0] is empty or ends in "/"; the
    // executable's name is the last resort.
    if (first.empty()) first = comm.empty() ? ProcessTree::baseName(executable) : comm;
    if (ProcessTree::isInterpreter(first) || ProcessTree::isInterpreter(ProcessTree::baseName(executable)))
        if (auto script = scriptOf(argv)) return ProcessTree::baseName(*script);
    return first;
}

namespace {
// The target of /proc/PID/exe ("BASE/exe"), without the mark of a replaced file; empty
// when unreadable.
std::string executableOf(const std::string& base) {
    std::array<char, 4096> target{};
    auto length = readlink((base + "/exe").c_str(), target.data(), target.size() - 1);
    if (length <= 0) return {};
    // readlink() writes no terminating zero, so the length it returns bounds the string.
    std::string executable(target.data(), static_cast<size_t>(length));
    const std::string deleted = " (deleted)";
    if (executable.size() > deleted.size() &&
        executable.compare(executable.size() - deleted.size(), deleted.size(), deleted) == 0)
        executable.resize(executable.size() - deleted.size());
    return executable;
}
}  // namespace

std::string ProcessTree::executable(pid_t pid) {
    return pid > 0 ? executableOf("/proc/" + std::to_string(pid)) : std::string();
}

std::string ProcessTree::shortName(pid_t pid) {
    if (pid <= 0) return {};
    auto comm = slurp("/proc/" + std::to_string(pid) + "/comm", 64);
    if (!comm) return {};
    // The kernel ends the name with a newline; without it the name equals the `comm` that
    // `readStat` takes from between the parentheses.
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    return std::move(*comm);
}

namespace {
// The short name, parent and start time from /proc/PID/stat ("BASE/stat"); false when
// the process does not exist (any more).
bool readStat(const std::string& base, ProcessInfo& info) {
    auto stat = slurp(base + "/stat", 4096);
    if (!stat || stat->empty()) return false;
    // "PID (comm) S PPID ...": the name may hold blanks and parentheses, so take the last ")".
    auto open = stat->find('(');
    auto close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    // From "12 (a) b) S 1 ..." this takes "a) b".
    info.comm = stat->substr(open + 1, close - open - 1);
    std::istringstream rest(stat->substr(close + 1));
    std::string state;
    long parent = 0, group = 0, session = 0, terminal = 0, terminalGroup = 0;
    unsigned long flags = 0;
    // These are fields 3 to 9 of the line, so the order of the reads must stay as it is. They are
    // signed up to the flags because the terminal's group is -1 for a process without a terminal.
    if (!(rest >> state >> parent >> group >> session >> terminal >> terminalGroup >> flags) || state.empty())
        return false;
    info.parent = static_cast<pid_t>(parent);
    info.session = static_cast<pid_t>(session);
    info.state = state[0];
    // The kernel's PF_EXITING: set as the process starts to exit, before its memory goes.
    constexpr unsigned long exitingFlag = 0x4;
    info.exiting = (flags & exitingFlag) != 0;
    // After the flags come 12 more fields; the start time is the 22nd field of the line.
    std::string skipped;
    for (int field = 10; field < 22 && (rest >> skipped); ++field) {}
    unsigned long long started = 0;
    // A line that breaks off before this field still counts as read, with the start time left at
    // 0.
    if (rest >> started) info.startTicks = started;
    return true;
}
}  // namespace

std::optional<ProcessInfo> ProcessTree::read(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string base = "/proc/" + std::to_string(pid);
    ProcessInfo info;
    info.pid = pid;
    // This decides whether the process exists; the reads after it may fail one by one. If the
    // process ends in between, its executable and command line stay empty, which `ending`
    // recognises.
    if (!readStat(base, info)) return std::nullopt;

    if (auto status = slurp(base + "/status", 16384)) {
        std::istringstream lines(*status);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("Uid:", 0) == 0) {
                std::istringstream fields(line.substr(4));
                unsigned long real = 0;
                // The line lists the real, effective, saved and file system ids; the first is
                // taken. If none is found, `uid` stays 0, the same value as root's.
                if (fields >> real) info.uid = static_cast<uid_t>(real);
                break;
            }
        }
    }

    info.executable = executableOf(base);

    if (auto arguments = ProcessArguments::arguments(pid)) info.argv = std::move(*arguments);
    return info;
}

std::optional<ProcessInfo> ProcessTree::read(pid_t pid, uid_t uid, std::string executable,
                                             std::vector<std::string> argv) {
    if (pid <= 0) return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.uid = uid;
    info.executable = std::move(executable);
    info.argv = std::move(argv);
    // Fills only the fields taken from the stat line, so the owner, executable and command line
    // passed in stay as given.
    if (!readStat("/proc/" + std::to_string(pid), info)) return std::nullopt;
    return info;
}

std::optional<uid_t> ProcessTree::owner(pid_t pid) {
    struct stat entry {};
    if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &entry) != 0) return std::nullopt;
    // The kernel gives /proc/PID to the effective user, while `read` takes the real one; the two
    // can differ for a set-user-ID program.
    return entry.st_uid;
}

bool ProcessInfo::ending() const {
    // Both must be empty: the executable of another user's process is often unreadable while its
    // command line can still be read.
    return exiting || state == 'Z' || state == 'X' || state == 'x' || (argv.empty() && executable.empty());
}

std::optional<std::string> ProcessTree::environment(pid_t pid, std::string_view name) {
    if (pid <= 0) return std::nullopt;
    auto block = slurp("/proc/" + std::to_string(pid) + "/environ");
    if (!block) return std::nullopt;
    std::string_view rest(*block);
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        const std::string_view variable = rest.substr(0, end);
        // The "=" must follow the name directly: looking for "LANG", "LANGUAGE=de" is passed over
        // and "LANG=C" gives "C". The size is compared first so that the index stays in range. A
        // variable set to nothing gives an empty string, not nothing.
        if (variable.size() > name.size() && variable.starts_with(name) && variable[name.size()] == '=')
            return std::string(variable.substr(name.size() + 1));
        // The last variable may lack its zero byte. Without this stop, `end + 1` would wrap to 0,
        // nothing would be removed and the loop would not end.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::vector<pid_t> ProcessTree::all() {
    std::vector<pid_t> pids;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Process folders have names of digits only; this also keeps std::stol from throwing on
        // entries such as "self".
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

bool ProcessTree::namesType(const std::vector<std::string>& argv) {
    return std::any_of(argv.begin(), argv.end(),
                       [](const std::string& argument) { return argument.starts_with("--type="); });
}

bool ProcessTree::isSubprocess(const ProcessInfo& process, const ProcessInfo* parent) {
    if (namesType(process.argv)) return true;
    // The parent's pid is compared because the caller chooses which process to pass. An empty
    // executable is ruled out, or two unreadable ones would count as the same program.
    return parent && parent->pid == process.parent && parent->uid == process.uid && !process.executable.empty() &&
           parent->executable == process.executable && !namesType(parent->argv);
}

std::optional<double> ProcessTree::startedAt(unsigned long long startTicks) {
    auto stat = slurp("/proc/stat", 1 << 16);
    if (!stat) return std::nullopt;
    auto at = stat->find("\nbtime ");
    if (at == std::string::npos) return std::nullopt;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return std::nullopt;
    // The 7 skips "\nbtime ", newline and blank included. With a boot time of 1000, 100 ticks a
    // second and a start at tick 250, the result is 1002.5; the cast before the division keeps the
    // fraction.
    return static_cast<double>(std::stoll(stat->substr(at + 7))) + static_cast<double>(startTicks) / ticks;
}

}  // namespace qg
