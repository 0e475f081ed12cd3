// The hand-off benchmark's driver: times commands that each start a browser which notes
// its own start (qg-start-stamp, or a fake browser of the script tests) in CALLS as
// NS.PID.NAME.time. Every command is timed the same way by this one program: the clock
// (CLOCK_REALTIME, the one the stand-ins note) is read just before fork, the command is
// exec'd with its output to /dev/null, and its figures are the ns until it returned and
// the ns until the browser it made start noted its start. The commands take turns round
// by round. A command whose label is "-" is a preparation of the next one: it is run
// and its browser's start waited for, untimed. "%d" in an argument becomes the round.
// Prints, per timed command: LABEL, the medians of the ns until the start and until the
// return, then every round's ns until the start.
// Usage: qg-launch-timer CALLS ROUNDS -- LABEL PROGRAM ARG... [-- LABEL PROGRAM ARG...]...
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string label;
    std::vector<std::string> argv;
    std::vector<long long> started, returned;
};

long long realtimeNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The names of the start notes in the folder.
std::set<std::string> notes(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".time") == 0) names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

long long noted(const std::string& path) {
    char text[64] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? std::atoll(text) : -1;
}

// Waits (on inotify, without spinning) until a note that is not in `seen` is complete in
// the folder, adds it to `seen` and returns its time; -1 after 30 s.
long long nextStart(int watch, const std::string& folder, std::set<std::string>& seen) {
    const long long deadline = realtimeNs() + 30000000000LL;
    for (;;) {
        for (const std::string& name : notes(folder)) {
            if (seen.count(name)) continue;
            const long long time = noted(folder + "/" + name);
            if (time <= 0) continue;  // still being written
            seen.insert(name);
            return time;
        }
        const long long left = deadline - realtimeNs();
        if (left <= 0) return -1;
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, int(std::min(left / 1000000 + 1, 1000LL))) > 0) {
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {}
        }
    }
}

// Runs the command of `round`; returns the ns from before its fork until it returned.
long long run(const Command& command, int round, long long before) {
    std::vector<std::string> args = command.argv;
    for (std::string& arg : args)
        for (size_t at; (at = arg.find("%d")) != std::string::npos;) arg.replace(at, 2, std::to_string(round));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (child < 0) return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    const long long returned = realtimeNs() - before;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "qg-launch-timer: %s ended with status %d\n", argv[0], status);
    return returned;
}

long long median(std::vector<long long> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return 0;
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: qg-launch-timer CALLS ROUNDS -- LABEL PROGRAM ARG... [-- LABEL PROGRAM ARG...]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int rounds = std::atoi(argv[2]);
    std::vector<Command> commands;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
            continue;
        }
        if (commands.back().label.empty())
            commands.back().label = argv[i];
        else
            commands.back().argv.push_back(argv[i]);
    }
    for (const Command& command : commands)
        if (command.argv.empty()) {
            std::fprintf(stderr, "qg-launch-timer: %s has no program\n", command.label.c_str());
            return 2;
        }
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::perror("qg-launch-timer: inotify");
        return 1;
    }
    std::set<std::string> seen = notes(folder);
    for (int round = 1; round <= rounds; ++round)
        for (Command& command : commands) {
            const long long before = realtimeNs();
            const long long returned = run(command, round, before);
            const long long started = nextStart(watch, folder, seen);
            if (returned < 0 || started < 0) {
                std::fprintf(stderr, "qg-launch-timer: %s started no browser in round %d\n", command.label.c_str(),
                             round);
                return 1;
            }
            if (command.label == "-") continue;
            command.started.push_back(started - before);
            command.returned.push_back(returned);
        }
    for (const Command& command : commands) {
        if (command.label == "-") continue;
        std::printf("%s %lld %lld", command.label.c_str(), median(command.started), median(command.returned));
        for (long long ns : command.started) std::printf(" %lld", ns);
        std::printf("\n");
    }
    return 0;
}
