#pragma once

#include <sys/types.h>

#include <cstddef>

namespace qg {

// Looks after children that a launch has handed over while they still run (a
// browser started by us may run for hours): they are reaped when they exit, so
// no zombie is left, and the file their error output goes to is kept short
// meanwhile. One background thread does this while there is anything to watch;
// nobody ever waits for it.
//
// The error output is a file without a name (Launcher), not a pipe to us: the
// program writes to it whether we still run or not. While we run, the file is
// emptied whenever it grows past `trimAt` (it is opened for appending, so the
// program's next line starts it again); after we have gone it grows with what the
// program writes until the program, its last holder, ends, like a session's log of
// the programs it started. (Where the file cannot be watched, it is not emptied.)
class ChildReaper {
  public:
    static constexpr std::size_t trimAt = 64 * 1024;

    static ChildReaper& shared();

    // Takes over the child `pid` and `output`, the descriptor of its error-output
    // file (-1: none), which is closed here once the child has exited.
    void adopt(pid_t pid, int output);

    // Children still watched (for tests and diagnostics).
    std::size_t watched() const;

    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

  private:
    ChildReaper();
    struct State;
    State* state_;  // never freed: the thread may outlive static destruction
    void loop();
};

}  // namespace qg
