/*
 * Reaps handed-over children on one detached background thread and empties their error-output
 * files when they grow too long. adopt puts a child in a mutex-guarded queue, wakes the thread
 * through a pipe and starts one when none is running. The loop moves the queue into a list that it
 * alone touches, sleeps in poll until something happens, then checks every child in the list and
 * ends when none remain.
 */
#include "Support/ChildReaper.hpp"

#include "Support/ChildSpawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qg {

namespace {

struct Watched {
    pid_t pid = 0;    // 0 once reaped
    int pidfd = -1;   // readable when the child has exited; -1 where unsupported
    int output = -1;  // the error-output file
    int watch = -1;   // its inotify watch; -1: the file is not kept short
};

void closeFD(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads whatever is there and drops it.
void drain(int fd) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        return;
    }
}

// A file of exactly 65536 bytes stays, one of 65537 is emptied. Emptying a watched file is itself
// a modification and wakes the loop again; that round finds the file short and leaves it.
void trim(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(ChildReaper::trimAt)) {
        [[maybe_unused]] int ignored = ::ftruncate(fd, 0);
    }
}

}  // namespace

// The mutex guards `incoming`, `watched` and `running`; the descriptors are set in the constructor
// and only read afterwards.
struct ChildReaper::State {
    mutable std::mutex mutex;
    std::vector<Watched> incoming;
    std::size_t watched = 0;
    bool running = false;
    int wakeRead = -1;
    int wakeWrite = -1;
    // Tells when a watched file has been written to.
    int inotify = -1;
};

ChildReaper::ChildReaper() : state_(new State) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        state_->wakeRead = fds[0];
        state_->wakeWrite = fds[1];
    }
    state_->inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
}

ChildReaper& ChildReaper::shared() {
    static ChildReaper* reaper = new ChildReaper;  // leaked on purpose, see state_
    return *reaper;
}

std::size_t ChildReaper::watched() const {
    std::lock_guard lock(state_->mutex);
    return state_->watched;
}

void ChildReaper::adopt(pid_t pid, int output) {
    if (pid <= 0) {
        closeFD(output);
        return;
    }
    Watched item{pid, ChildSpawn::openPidfd(pid), output, -1};
    if (output >= 0 && state_->inotify >= 0) {
        // An unnamed file is reached through our own descriptor's entry.
        const std::string path = "/proc/self/fd/" + std::to_string(output);
        item.watch = ::inotify_add_watch(state_->inotify, path.c_str(), IN_MODIFY);
        // What was written before the watch existed raises no event, so the size is checked once
        // here.
        trim(output);
    }
    std::lock_guard lock(state_->mutex);
    state_->incoming.push_back(item);
    ++state_->watched;
    // The child is queued before the byte is written, so whoever reads the byte finds the child. A
    // full pipe refuses the byte but is readable already, which wakes the thread just as well.
    if (state_->wakeWrite >= 0) {
        char byte = 1;
        [[maybe_unused]] auto ignored = ::write(state_->wakeWrite, &byte, 1);
    }
    if (!state_->running) {
        state_->running = true;
        std::thread([this] { loop(); }).detach();
    }
}

void ChildReaper::loop() {
    std::vector<Watched> items;
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            for (auto& item : state_->incoming) items.push_back(item);
            state_->incoming.clear();
            if (items.empty()) {
                // Cleared under the same lock that found the queue empty: the next adopt sees
                // false and starts a new thread, so no child is left queued with nobody to take
                // it.
                state_->running = false;
                return;
            }
        }

        std::vector<pollfd> fds;
        if (state_->wakeRead >= 0) fds.push_back({state_->wakeRead, POLLIN, 0});
        if (state_->inotify >= 0) fds.push_back({state_->inotify, POLLIN, 0});
        // One child without a process descriptor is enough to make the whole poll return every 250
        // ms.
        bool needsTicks = false;
        for (const auto& item : items) {
            if (item.pidfd >= 0) fds.push_back({item.pidfd, POLLIN, 0});
            if (item.pidfd < 0) needsTicks = true;
        }
        // Without a process descriptor an exit can only be noticed by asking now and then.
        int rc = ::poll(fds.data(), fds.size(), needsTicks ? 250 : -1);
        if (rc < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (state_->wakeRead >= 0) drain(state_->wakeRead);
        bool written = false;
        if (state_->inotify >= 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(state_->inotify, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
                written = written || n > 0;
        }

        std::size_t finished = 0;
        for (auto& item : items) {
            int status = 0;
            pid_t done = ::waitpid(item.pid, &status, WNOHANG);
            // ECHILD means there is no such child to wait for any more, for example because it was
            // reaped elsewhere; it is dropped too, or it would be watched forever.
            if (done == item.pid || (done < 0 && errno == ECHILD)) {
                item.pid = 0;
                closeFD(item.pidfd);
                if (item.watch >= 0) ::inotify_rm_watch(state_->inotify, item.watch);
                closeFD(item.output);
                ++finished;
            } else if (written && item.watch >= 0) {
                trim(item.output);
            }
        }
        if (finished) {
            std::erase_if(items, [](const Watched& item) { return item.pid == 0; });
            std::lock_guard lock(state_->mutex);
            state_->watched -= finished;
        }
    }
}

}  // namespace qg
