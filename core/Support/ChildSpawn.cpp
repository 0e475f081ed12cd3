#include "Support/ChildSpawn.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#endif

namespace qg::ChildSpawn {

// ThreadSanitizer takes a clone for a fork and rebuilds its state for the child, which
// shares our memory: its builds start children with the C library's spawn.
#if defined(__SANITIZE_THREAD__)
#define QG_SPAWN_BY_CLONE 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QG_SPAWN_BY_CLONE 0
#endif
#endif
#if !defined(QG_SPAWN_BY_CLONE) && defined(__linux__) && defined(SYS_close_range)
#define QG_SPAWN_BY_CLONE 1
#endif

#if QG_SPAWN_BY_CLONE

namespace {

// The child runs on a stack of its own in our memory until it has replaced itself with the
// program (or failed to). Each thread that starts children keeps one, with a guard page
// below it: the C library's spawn maps a new stack for each child and unmaps it after,
// and the unmapping interrupts every processor our threads last ran on to flush its
// address translations.
class ChildStack {
  public:
    ~ChildStack() {
        if (base_ != MAP_FAILED) ::munmap(base_, guard + size);
    }

    // The top of the stack (it grows down), or null when none could be mapped.
    void* top() {
        if (base_ == MAP_FAILED) {
            base_ =
                ::mmap(nullptr, guard + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
            if (base_ == MAP_FAILED) return nullptr;
            ::mprotect(base_, guard, PROT_NONE);
        }
        return static_cast<char*>(base_) + guard + size;
    }

  private:
    static constexpr std::size_t guard = 4096;
    static constexpr std::size_t size = 32 * 1024;  // the child makes only system calls
    void* base_ = MAP_FAILED;
};

thread_local ChildStack childStack;

struct ChildPlan {
    const char* path;
    char* const* argv;
    char* const* envp;
    int streams[3];
    Apart apart;
    unsigned long openLimit;  // the descriptors to close when the system cannot close a range
    volatile int problem;     // the child's errno value if it could not start the program
};

// A signal mask of the kernel's size, every signal in it or none.
constexpr std::uint64_t everySignal = ~std::uint64_t(0);
constexpr std::uint64_t noSignal = 0;

long setMask(int how, const std::uint64_t* mask, std::uint64_t* before) {
    return ::syscall(SYS_rt_sigprocmask, how, mask, before, sizeof(std::uint64_t));
}

// Runs in the child, which shares our memory, thread storage included, while the thread
// that started it waits: nothing here but system calls, none that the sanitizers watch
// or that takes a lock another thread could hold.
__attribute__((no_sanitize("address", "thread", "undefined"))) int startChild(void* data) {
    auto& plan = *static_cast<ChildPlan*>(data);
    // Every handler at its default: a handler is replaced by the default at exec anyway,
    // an ignored signal would stay ignored. A zeroed action is the default on every
    // architecture, whatever its layout.
    const std::uint64_t none[4] = {};
    for (int sig = 1; sig < _NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::syscall(SYS_rt_sigaction, sig, none, nullptr, sizeof(std::uint64_t));
    long done = plan.apart == Apart::session ? ::syscall(SYS_setsid) : ::syscall(SYS_setpgid, 0, 0);
    for (int target = 0; done >= 0 && target < 3; ++target) {
        const int from = plan.streams[target];
        // A descriptor already in its place only loses its close-on-exec flag.
        done = from == target ? ::syscall(SYS_fcntl, from, F_SETFD, 0) : ::syscall(SYS_dup3, from, target, 0);
    }
    if (done >= 0 && ::syscall(SYS_close_range, 3U, ~0U, 0) < 0) {
        if (errno != ENOSYS && errno != EINVAL) {
            done = -1;
        } else {
            for (unsigned long fd = 3; fd < plan.openLimit; ++fd) ::syscall(SYS_close, fd);
        }
    }
    if (done >= 0) done = setMask(SIG_SETMASK, &noSignal, nullptr);
    if (done >= 0) ::syscall(SYS_execve, plan.path, plan.argv, plan.envp);
    plan.problem = errno;
    return 127;
}

}  // namespace

int spawn(pid_t* pid, const char* path, char* const* argv, char* const* envp, Streams streams, Apart apart) {
    void* stack = childStack.top();
    if (!stack) return errno;
    rlimit files{};
    const unsigned long openLimit =
        ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY ? files.rlim_cur : 65536;
    ChildPlan plan{path, argv, envp, {streams.in, streams.out, streams.err}, apart, openLimit, 0};
    // No handler of ours may run in the child: it would run on our memory. Blocked here,
    // the child starts with the mask and clears it just before exec.
    std::uint64_t mask = 0;
    if (setMask(SIG_BLOCK, &everySignal, &mask) < 0) return errno;
    // Like vfork: this thread goes on once the child has replaced itself or ended.
    const pid_t child = ::clone(startChild, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int cloneProblem = errno;
    setMask(SIG_SETMASK, &mask, nullptr);
    if (child < 0) return cloneProblem;
    if (const int problem = plan.problem) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
        return problem;
    }
    *pid = child;
    return 0;
}

#else

int spawn(pid_t* pid, const char* path, char* const* argv, char* const* envp, Streams streams, Apart apart) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int problem = posix_spawn_file_actions_init(&actions)) return problem;
    if (int problem = posix_spawnattr_init(&attributes)) {
        posix_spawn_file_actions_destroy(&actions);
        return problem;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                        (apart == Apart::session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP);
    int problem = posix_spawnattr_setflags(&attributes, flags);
    if (!problem) problem = posix_spawnattr_setsigmask(&attributes, &none);
    if (!problem) problem = posix_spawnattr_setsigdefault(&attributes, &all);
    if (!problem && apart == Apart::group) problem = posix_spawnattr_setpgroup(&attributes, 0);
    if (!problem) problem = posix_spawn_file_actions_adddup2(&actions, streams.in, STDIN_FILENO);
    if (!problem) problem = posix_spawn_file_actions_adddup2(&actions, streams.out, STDOUT_FILENO);
    if (!problem) problem = posix_spawn_file_actions_adddup2(&actions, streams.err, STDERR_FILENO);
    if (!problem) problem = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!problem) problem = ::posix_spawn(pid, path, &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return problem;
}

#endif

int openPidfd(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    // The kernel makes it close on exec.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace qg::ChildSpawn
