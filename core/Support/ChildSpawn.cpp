#include "Support/ChildSpawn.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qg::ChildSpawn {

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
