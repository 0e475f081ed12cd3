#include "Launch/Launcher.hpp"

#include "Launch/LaunchCommandNames.hpp"
#include "Launch/LaunchError.hpp"
#include "Model/ActivationToken.hpp"
#include "Support/ChildReaper.hpp"
#include "Support/ChildSpawn.hpp"
#include "Support/HelperProgram.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace qg::Launcher {

namespace {

using Clock = std::chrono::steady_clock;

// Error output read for the error text.
constexpr std::size_t outputCap = 64 * 1024;

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves a descriptor above the standard three, so that setting up the child's
// error output can never overwrite it.
int aboveStandard(int fd) {
    if (fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

void closeFD(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The file the program's error output goes to: a file without a name in the
// temporary folder, appended to, so that it can be shortened while the program
// writes (see ChildReaper). Nobody else can open it, nothing is left behind, and
// the program writes to it whether we are still there or not. -1 when the folder
// takes no files.
int errorOutputFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        // File systems without unnamed files: a named one, removed at once.
        std::string name = folder + "/quillgate-output-XXXXXX";
        fd = ::mkostemp(name.data(), O_APPEND | O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
    }
    return fd < 0 ? -1 : aboveStandard(fd);
}

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Clock::time_point of the last start, as its count since the clock's epoch; 0: none yet.
std::atomic<Clock::rep> lastStartTicks{0};

struct Child {
    pid_t pid = -1;
    int output = -1;  // the error-output file; -1 when there is none
};

// The program reads nothing from us and writes nothing to us: its input and standard
// output are /dev/null, its error output the file (else /dev/null). `spawned` is told
// just before and once it has started.
Child start(const LaunchPlan& plan, const SpawnWatch& spawned) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(plan.executable.c_str()));
    for (const auto& argument : plan.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0 || (nothing = aboveStandard(nothing)) < 0) throwErrno(plan.executable);
    int output = errorOutputFile();  // without one the launch goes on, its failures without text

    auto variables = environment(plan, environ);
    std::vector<char*> envp;
    envp.reserve(variables.size() + 1);
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (spawned) spawned(SpawnStep::starting);
    int problem = ChildSpawn::spawn(&pid, plan.executable.c_str(), argv.data(), envp.data(),
                                    {nothing, nothing, output >= 0 ? output : nothing}, ChildSpawn::Apart::group);
    closeFD(nothing);
    if (problem) {
        closeFD(output);
        errno = problem;
        throwErrno(plan.executable);
    }
    lastStartTicks.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    if (spawned) spawned(SpawnStep::started);
    return {pid, output};
}

// The beginning of what the program wrote to its error output, at most `outputCap` bytes.
std::string readOutput(int fd) {
    std::string out;
    if (fd < 0) return out;
    char buffer[8192];
    while (out.size() < outputCap) {
        ssize_t n =
            ::pread(fd, buffer, std::min(sizeof buffer, outputCap - out.size()), static_cast<off_t>(out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Waits until the child exits or the deadline passes. Returns the wait status, or
// nothing at the deadline. `ended`: the child's process descriptor, when the caller
// holds one (else one is opened for the wait).
std::optional<int> watch(const Child& child, Clock::time_point deadline, int ended = -1) {
    int pidfd = ended >= 0 ? ended : ChildSpawn::openPidfd(child.pid);
    std::optional<int> result;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            result = status;
            break;
        }
        if (done < 0 && errno == ECHILD) {
            // Reaped by someone else (SIGCHLD set to be ignored): it ran, its status is lost.
            result = 0;
            break;
        }
        auto now = Clock::now();
        if (now >= deadline) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        if (pidfd >= 0) {
            pollfd fd{pidfd, POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 60000)));
        } else {
            // Without a process descriptor the exit is noticed by asking every few milliseconds.
            ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, 10)));
        }
    }
    if (pidfd >= 0 && pidfd != ended) ::close(pidfd);
    return result;
}

// The output as valid UTF-8 (invalid sequences become U+FFFD), without white
// space and line breaks at both ends.
std::string decodeAndTrim(const std::string& bytes) {
    std::vector<UChar32> points;
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        points.push_back(c < 0 ? 0xFFFD : c);
    }
    auto first = std::find_if(points.begin(), points.end(), [](UChar32 c) { return !u_isUWhiteSpace(c); });
    auto last = std::find_if(points.rbegin(), std::make_reverse_iterator(first), [](UChar32 c) {
                    return !u_isUWhiteSpace(c);
                }).base();
    std::string text;
    for (auto it = first; it < last; ++it) {
        uint8_t buffer[4];
        int32_t n = 0;
        [[maybe_unused]] UBool error = false;
        U8_APPEND(buffer, n, 4, *it, error);
        text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    return text;
}

std::int32_t exitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    return status;
}

}  // namespace

std::vector<std::string> environment(const LaunchPlan& plan, char* const* inherited) {
    const auto replaced = [&plan](std::string_view name) {
        for (auto token : ActivationToken::variables)
            if (name == token) return true;
        return std::any_of(plan.environment.begin(), plan.environment.end(),
                           [name](const auto& variable) { return variable.first == name; });
    };
    std::vector<std::string> variables;
    for (auto entry = inherited; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (!replaced(text.substr(0, text.find('=')))) variables.emplace_back(text);
    }
    for (const auto& [name, value] : plan.environment) variables.push_back(name + "=" + value);
    return variables;
}

bool finishesByItself(const LaunchPlan& plan) {
    if (plan.executable == LaunchCommand::open) return true;
    return plan.executable == LaunchCommand::env && !plan.arguments.empty() &&
           plan.arguments.front() == LaunchCommand::gtkLaunch;
}

std::string programName(const LaunchPlan& plan) {
    if (plan.executable == LaunchCommand::open) return "open";
    if (baseName(plan.executable) == "env") {
        for (const auto& argument : plan.arguments)
            if (!argument.starts_with("-") && argument.find('=') == std::string::npos) return baseName(argument);
    }
    return baseName(plan.executable);
}

namespace {

[[noreturn]] void throwOverrun(const LaunchPlan& plan, const Limits& limits) {
    auto ms = limits.helperLimit.count();
    std::string limit =
        ms % 1000 == 0 ? std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds") : std::to_string(ms) + " ms";
    throw std::runtime_error(programName(plan) + " did not finish within " + limit + " and was stopped");
}

// A non-zero exit as the launch's error, with the program's error output when it wrote any.
[[noreturn]] void throwFailure(const LaunchPlan& plan, std::int32_t code, const std::string& errorOutput) {
    std::string text = decodeAndTrim(errorOutput);
    if (text.empty()) throw LaunchError::failed(code, programName(plan));
    throw LaunchError::failedWithOutput(code, std::move(text));
}

// Waits for a started child as `run` does.
void finish(const LaunchPlan& plan, const Limits& limits, bool helper, Child child, Clock::time_point deadline,
            int ended = -1) {
    auto status = watch(child, deadline, ended);

    if (!status) {
        if (!helper) {
            ChildReaper::shared().adopt(child.pid, child.output);  // launched; runs on
            return;
        }
        // The program alone: what it started (a browser, by gtk-launch) runs on.
        ::kill(child.pid, SIGKILL);
        int ignored = 0;
        while (::waitpid(child.pid, &ignored, 0) < 0 && errno == EINTR) {}
        closeFD(child.output);
        throwOverrun(plan, limits);
    }
    // What the child wrote before it ended is in the file; programs it started keep
    // the file for as long as they run.
    std::string output = readOutput(child.output);
    closeFD(child.output);

    std::int32_t code = exitStatus(*status);
    if (code != 0) throwFailure(plan, code, output);
}

void finish(const LaunchPlan& plan, const Limits& limits, bool helper, const SpawnWatch& spawned) {
    auto deadline = Clock::now() + (helper ? limits.helperLimit : limits.earlyExit);
    finish(plan, limits, helper, start(plan, spawned), deadline);
}

// A started program whose watch has not run yet. Dropped unwatched, the program
// is handed over as if it had outlived the watch.
class PendingWatch {
  public:
    PendingWatch(LaunchPlan plan, Limits limits, Child child, Clock::time_point deadline)
        : plan_(std::move(plan)), limits_(limits), child_(child), deadline_(deadline),
          ended_(ChildSpawn::openPidfd(child.pid)) {}
    PendingWatch(const PendingWatch&) = delete;
    PendingWatch& operator=(const PendingWatch&) = delete;
    ~PendingWatch() {
        if (ended_ >= 0) ::close(ended_);
        if (child_.pid < 0) return;
        ChildReaper::shared().adopt(child_.pid, child_.output);
    }
    void finish() {
        if (child_.pid < 0) return;
        Child child = std::exchange(child_, Child{});
        Launcher::finish(plan_, limits_, false, child, deadline_, ended_);
    }
    int ended() const { return ended_; }
    Clock::time_point deadline() const { return deadline_; }

  private:
    LaunchPlan plan_;
    Limits limits_;
    Child child_;
    Clock::time_point deadline_;
    int ended_;  // readable once the child has ended; -1: none
};

}  // namespace

void run(const LaunchPlan& plan, const Limits& limits, const SpawnWatch& spawned) {
    finish(plan, limits, finishesByItself(plan), spawned);
}

Watch begin(const LaunchPlan& plan, const Limits& limits, const SpawnWatch& spawned) {
    if (finishesByItself(plan)) {
        finish(plan, limits, true, spawned);
        return {};
    }
    auto deadline = Clock::now() + limits.earlyExit;
    auto pending = std::make_shared<PendingWatch>(plan, limits, start(plan, spawned), deadline);
    return {[pending] { pending->finish(); }, pending->ended(), pending->deadline()};
}

std::optional<std::chrono::steady_clock::time_point> lastStart() {
    const Clock::rep ticks = lastStartTicks.load(std::memory_order_relaxed);
    if (ticks == 0) return std::nullopt;
    return Clock::time_point(Clock::duration(ticks));
}

std::string output(const LaunchPlan& plan, const Limits& limits) {
    const auto run = HelperProgram::run(plan.executable, plan.arguments,
                                        {.limit = limits.helperLimit,
                                         .atLimit = HelperProgram::Options::AtLimit::kill,
                                         .outputCap = outputCap,
                                         .errorCap = outputCap,
                                         .environment = environment(plan, environ),
                                         .ownSession = true});
    if (run.startError) {
        errno = run.startError;
        throwErrno(plan.executable);
    }
    if (run.timedOut) throwOverrun(plan, limits);
    const std::int32_t code = run.signal ? run.signal : run.status;
    if (code != 0) throwFailure(plan, code, run.error);
    return decodeAndTrim(run.output);
}

}  // namespace qg::Launcher
