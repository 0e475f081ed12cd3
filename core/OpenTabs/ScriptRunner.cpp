#include "OpenTabs/ScriptRunner.hpp"

#include "Launch/ChildReaper.hpp"
#include "Launch/Launcher.hpp"
#include "Support/Unicode.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

extern char** environ;

namespace qg::ScriptRunner {

namespace {

using Clock = std::chrono::steady_clock;

// Each stream keeps at most this much; the rest is read and dropped.
constexpr std::size_t streamCap = 16 * 1024 * 1024;

void closeFD(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int exitStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// Only async-signal-safe calls between fork and exec: the caller may have threads.
[[noreturn]] void becomeChild(const char* path, char* const* argv, int nothing, int out, int err, int statusWrite) {
    Launcher::resetSignals();
    setpgid(0, 0);  // its own group, so that its descendants can be stopped with it
    if (dup2(nothing, STDIN_FILENO) >= 0 && dup2(out, STDOUT_FILENO) >= 0 && dup2(err, STDERR_FILENO) >= 0)
        execve(path, argv, environ);
    int error = errno;
    [[maybe_unused]] auto ignored = write(statusWrite, &error, sizeof error);
    _exit(127);
}

int openPidfd(pid_t pid) {
#if defined(SYS_pidfd_open)
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

Result startFailure(const std::string& program, int error) {
    return {-1, "", "Could not start " + program + ": " + std::strerror(error), false};
}

int millisecondsUntil(Clock::time_point when) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

// The process groups of the programs running now, for `endAll`. Created once and never
// destroyed: runs on worker threads may outlive `main`.
struct RunningGroups {
    std::mutex lock;
    std::set<pid_t> groups;
    bool ending = false;
};

RunningGroups& runningGroups() {
    static RunningGroups& groups = *new RunningGroups;
    return groups;
}

// Keeps a started program's group in the registry for as long as its run lasts; after
// `endAll` the group is killed on entry instead.
class RunningGroup {
  public:
    explicit RunningGroup(pid_t group) : group_(group) {
        auto& running = runningGroups();
        std::lock_guard guard(running.lock);
        if (running.ending)
            ::kill(-group_, SIGKILL);
        else
            running.groups.insert(group_);
    }
    ~RunningGroup() {
        auto& running = runningGroups();
        std::lock_guard guard(running.lock);
        running.groups.erase(group_);
    }
    RunningGroup(const RunningGroup&) = delete;
    RunningGroup& operator=(const RunningGroup&) = delete;

  private:
    pid_t group_;
};

}  // namespace

void endAll() {
    auto& running = runningGroups();
    std::lock_guard guard(running.lock);
    running.ending = true;
    for (pid_t group : running.groups) ::kill(-group, SIGKILL);
}

void to_json(nlohmann::json& j, const Result& result) {
    j = {{"status", result.status}, {"output", result.output}, {"error", result.error}, {"timedOut", result.timedOut}};
}

void from_json(const nlohmann::json& j, Result& result) {
    j.at("status").get_to(result.status);
    j.at("output").get_to(result.output);
    j.at("error").get_to(result.error);
    j.at("timedOut").get_to(result.timedOut);
}

Result run(const std::string& program, const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0) return startFailure(program, errno);
    int out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(status, O_CLOEXEC) != 0) {
        int error = errno;
        for (int* fd : {&nothing, &out[0], &out[1], &err[0], &err[1], &status[0], &status[1]}) closeFD(*fd);
        return startFailure(program, error);
    }

    pid_t pid = ::fork();
    if (pid == 0) becomeChild(program.c_str(), argv.data(), nothing, out[1], err[1], status[1]);
    int forkError = errno;
    for (int* fd : {&nothing, &out[1], &err[1], &status[1]}) closeFD(*fd);
    if (pid < 0) {
        for (int* fd : {&out[0], &err[0], &status[0]}) closeFD(*fd);
        return startFailure(program, forkError);
    }
    ::setpgid(pid, pid);  // also here, so that no signal below can miss the group
    const RunningGroup registered(pid);

    auto execError = Launcher::execError(status[0]);
    closeFD(status[0]);
    if (execError) {
        for (int* fd : {&out[0], &err[0]}) closeFD(*fd);
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {}
        return startFailure(program, *execError);
    }

    int pidfd = openPidfd(pid);
    std::string bytes[2];
    int fds[2] = {out[0], err[0]};
    Result result;
    std::optional<int> raw;  // the wait status once the program has been reaped

    const auto start = Clock::now();
    Clock::time_point deadline = start + limit;
    enum class Phase { running, terminating, killed, exited } phase = Phase::running;

    auto reap = [&](int flags) {
        if (raw) return;
        int value = 0;
        pid_t done;
        while ((done = ::waitpid(pid, &value, flags)) < 0 && errno == EINTR) {}
        if (done == pid) raw = value;
    };

    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd polls[3];
        nfds_t count = 0;
        int index[3] = {-1, -1, -1};
        for (int s = 0; s < 2; ++s)
            if (fds[s] >= 0) {
                polls[count] = {fds[s], POLLIN, 0};
                index[count++] = s;
            }
        if (pidfd >= 0 && !raw) {
            polls[count] = {pidfd, POLLIN, 0};
            index[count++] = 2;
        }
        // Without a pidfd the exit is noticed by polling for it now and then.
        int wait = millisecondsUntil(deadline);
        if (pidfd < 0 && !raw) wait = std::min(wait, 20);
        int ready = ::poll(polls, count, wait);
        if (ready < 0 && errno != EINTR) break;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (polls[i].revents == 0) continue;
            if (index[i] == 2) continue;
            int s = index[i];
            char buffer[65536];
            ssize_t n = ::read(fds[s], buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                closeFD(fds[s]);
                continue;
            }
            std::size_t keep = std::min(static_cast<std::size_t>(n), streamCap - bytes[s].size());
            bytes[s].append(buffer, keep);
        }
        reap(WNOHANG);
        if (raw && phase == Phase::running) {
            // The program has ended; whatever still holds the pipes gets a short while.
            phase = Phase::exited;
            deadline = std::min(deadline, Clock::now() + grace);
        }
        if (Clock::now() < deadline) continue;
        if (phase == Phase::running) {
            result.timedOut = true;
            ::kill(-pid, SIGTERM);
            phase = Phase::terminating;
            deadline = Clock::now() + grace;
        } else if (phase == Phase::terminating || phase == Phase::exited) {
            ::kill(-pid, SIGKILL);
            phase = Phase::killed;
            deadline = Clock::now() + grace;
        } else {
            break;  // a descendant outside the group still holds the pipes: stop reading
        }
    }
    for (int* fd : {&fds[0], &fds[1]}) closeFD(*fd);

    // The program has been killed unless it has ended; give it a bounded while to go.
    const auto reapBy = Clock::now() + grace;
    while (!raw && Clock::now() < reapBy) {
        reap(WNOHANG);
        if (!raw) {
            if (pidfd >= 0) {
                pollfd fd{pidfd, POLLIN, 0};
                ::poll(&fd, 1, millisecondsUntil(reapBy));
            } else {
                ::poll(nullptr, 0, 10);
            }
        }
    }
    closeFD(pidfd);
    if (!raw) {
        ::kill(-pid, SIGKILL);
        ChildReaper::shared().adopt(pid, -1);
        result.status = 128 + SIGKILL;
    } else {
        result.status = exitStatus(*raw);
    }
    result.output = Unicode::sanitized(bytes[0]);
    result.error = Unicode::sanitized(bytes[1]);
    return result;
}

std::map<std::string, Result> runAll(const std::map<std::string, Command>& commands, std::chrono::milliseconds limit) {
    std::map<std::string, Result> results;
    std::mutex lock;
    {
        std::vector<std::jthread> runs;
        runs.reserve(commands.size());
        for (const auto& [key, command] : commands)
            runs.emplace_back([&, key = &key, command = &command] {
                Result result = run(command->program, command->arguments, limit);
                std::lock_guard guard(lock);
                results.emplace(*key, std::move(result));
            });
    }
    return results;
}

Result osascript(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    return run(osascriptPath, arguments, limit);
}

std::map<std::string, Result> osascriptAll(const std::map<std::string, std::vector<std::string>>& arguments,
                                           std::chrono::milliseconds limit) {
    std::map<std::string, Command> commands;
    for (const auto& [key, list] : arguments) commands.emplace(key, Command{osascriptPath, list});
    return runAll(commands, limit);
}

}  // namespace qg::ScriptRunner
