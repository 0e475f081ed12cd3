#pragma once

#include <sys/types.h>

namespace qg::ChildSpawn {

// How a child is set apart from us.
enum class Apart {
    group,    // a process group of its own: it and what it starts can be signalled together
    session,  // a session of its own (and so a group): no controlling terminal either
};

// The child's standard input, output and error output.
struct Streams {
    int in = -1;
    int out = -1;
    int err = -1;
};

// Starts `path` (no shell, no search path) with `argv` and `envp`, no signal blocked,
// every handler at its default and no descriptor of ours but the three given.
// The child shares our memory until it has replaced itself, as with vfork, on a stack the
// calling thread keeps for its children: nothing of a large process's memory map is
// copied, as a fork would, or mapped and unmapped for each child. A failed exec is
// reported as its result: 0 or an errno value.
int spawn(pid_t* pid, const char* path, char* const* argv, char* const* envp, Streams streams, Apart apart);

// A descriptor that becomes readable when the child ends (closed on exec); -1 where
// the system has none.
int openPidfd(pid_t pid);

}  // namespace qg::ChildSpawn
