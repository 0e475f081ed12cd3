#include "Support/HelperProgram.hpp"

#include "Support/ChildReaper.hpp"
#include "Support/ChildSpawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

extern char** environ;

namespace qg::HelperProgram {

namespace {

using Clock = std::chrono::steady_clock;

void closeFD(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

Result startFailure(const std::string& program, int error) {
    Result result;
    result.status = -1;
    result.error = "Could not start " + program + ": " + std::strerror(error);
    result.startError = error;
    return result;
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

Result run(const std::string& program, const std::vector<std::string>& arguments, const Options& options) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    std::vector<char*> envp;
    if (options.environment) {
        variables = *options.environment;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
    }

    int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0) return startFailure(program, errno);
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        int error = errno;
        for (int* fd : {&nothing, &out[0], &out[1], &err[0], &err[1]}) closeFD(*fd);
        return startFailure(program, error);
    }
    pid_t pid = -1;
    const int problem = ChildSpawn::spawn(&pid, program.c_str(), argv.data(),
                                          options.environment ? envp.data() : environ, {nothing, out[1], err[1]},
                                          options.ownSession ? ChildSpawn::Apart::session : ChildSpawn::Apart::group);
    for (int* fd : {&nothing, &out[1], &err[1]}) closeFD(*fd);
    if (problem) {
        for (int* fd : {&out[0], &err[0]}) closeFD(*fd);
        return startFailure(program, problem);
    }
    // The child leads a group of its own, with its id.
    const RunningGroup registered(pid);

    int pidfd = ChildSpawn::openPidfd(pid);
    std::string bytes[2];
    const std::size_t caps[2] = {options.outputCap, options.errorCap};
    int fds[2] = {out[0], err[0]};
    Result result;
    std::optional<int> raw;  // the wait status once the program has been reaped

    Clock::time_point deadline = options.limit ? Clock::now() + *options.limit : Clock::time_point::max();
    enum class Phase { running, terminating, killed, exited } phase = Phase::running;

    auto reap = [&](int flags) {
        if (raw) return;
        int value = 0;
        pid_t done;
        while ((done = ::waitpid(pid, &value, flags)) < 0 && errno == EINTR) {}
        if (done == pid) raw = value;
        // Reaped by someone else (SIGCHLD set to be ignored): it ran, its status is lost.
        if (done < 0 && errno == ECHILD) raw = 0;
    };
    auto killGroup = [&] {
        ::kill(-pid, SIGKILL);
        phase = Phase::killed;
        deadline = Clock::now() + grace;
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
            const std::size_t room = caps[s] - bytes[s].size();
            if (s == 0 && options.endAtOutputCap && static_cast<std::size_t>(n) > room) {
                result.overflowed = true;
                if (phase != Phase::killed) killGroup();
                continue;
            }
            bytes[s].append(buffer, std::min(static_cast<std::size_t>(n), room));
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
            if (options.atLimit == Options::AtLimit::kill) {
                killGroup();
            } else {
                ::kill(-pid, SIGTERM);
                phase = Phase::terminating;
                deadline = Clock::now() + grace;
            }
        } else if (phase == Phase::terminating || phase == Phase::exited) {
            killGroup();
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
        result.signal = SIGKILL;
    } else if (WIFSIGNALED(*raw)) {
        result.signal = WTERMSIG(*raw);
        result.status = 128 + result.signal;
    } else {
        result.status = WIFEXITED(*raw) ? WEXITSTATUS(*raw) : -1;
    }
    result.output = std::move(bytes[0]);
    result.error = std::move(bytes[1]);
    return result;
}

}  // namespace qg::HelperProgram
