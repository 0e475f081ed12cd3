#pragma once

#include "Input/ForwardedLaunch.hpp"

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace qg {

// How launches reach the instance of a data folder. The instance holds a lock on a file
// in the data folder itself, named by its real path, so that there is one instance per
// folder whatever session or path it is named from; the lock file names the socket the
// instance listens at. Each launching process's own socket is in a folder of ours (0700)
// in $XDG_RUNTIME_DIR, else "run" in the data folder (itself 0700), named after the data
// folder's real path.
struct InstanceChannel {
    std::filesystem::path dataFolder;  // its real path, as far as it exists
    std::filesystem::path folder;
    std::filesystem::path socket;
    std::filesystem::path lock;
    // The lock in `folder`, for a data folder where no lock file can be made (read-only).
    std::filesystem::path folderLock;

    static InstanceChannel forDataFolder(const std::filesystem::path& dataFolder);
    // Creates the data folder and the folder 0700 (and missing parents), or checks that an
    // existing folder is a real folder of this user and makes it 0700. False when it is not
    // safe to use.
    bool prepare(std::string* error = nullptr) const;
    // Where the instance that holds the lock listens, as its lock file says; `socket` when
    // it says nothing usable (an instance still starting, or none).
    std::filesystem::path listeningSocket() const;
};

// The launching side; it needs nothing but the system, so that a launch that finds
// the instance running hands over its links without loading the application.
namespace SingleInstance {
// The locks the running instance holds for its lifetime: one on the data folder itself,
// which every state of the folder allows (read-only, a lock file removed or of another
// kind), and one on the lock file, which names the instance's socket and is what
// launches of earlier versions look at.
struct Lock {
    int file = -1;    // the lock file, or the lock beside the socket
    int folder = -1;  // the data folder; -1 where it cannot be opened
    bool held() const { return file >= 0; }
    // Closes both, which lets the locks go.
    void release();
};
// The lock the running instance holds for its lifetime; not held when another process
// has it. Whatever is at the lock file's place that is not a regular file (a named pipe,
// a folder, a symbolic link, also one to another folder's lock or one that loops) is
// replaced by one, and said on the error output; a lock file that cannot be made (a
// read-only folder) is replaced by the lock beside the socket, never otherwise.
Lock tryLock(const InstanceChannel& channel);
// Writes this process's id and the socket it listens at into the held lock file, for
// whoever looks for the instance: the instance does, once it is one. Until then a
// launch looks where it would listen itself, and keeps trying while the lock is held.
void recordOwner(int lock, const InstanceChannel& channel);
// For the instance, now and then: a lock file removed, replaced (by an empty file, or
// something that is no file) or emptied is made again and named again, and one that
// could not be made at the start (a read-only folder) is taken once it can be, so that
// launches from every session find the instance. True when `lock` changed; `said`
// tells what was done.
bool keep(Lock& lock, const InstanceChannel& channel, std::string* said = nullptr);
// The channel's listening socket, for the lock holder (a socket file left there is
// stale); -1 and `error` when it cannot be made.
int openListener(const InstanceChannel& channel, std::string* error = nullptr);
// Hands the launch to the running instance and waits for its answer, all within
// `timeout`. The peer must be a process of this user. Retries while the instance is
// still starting up; `starting`, when given, is that instance's process: its end
// ends the wait. A launch it has not acknowledged by the time limit is withdrawn,
// so true and false say whether the instance has taken the links. `unanswered`, when
// given, says whether the instance ended, or closed the connection, before it answered
// (the launch may go to the next instance). `starting` is left to be waited for.
bool forward(const InstanceChannel& channel, const ForwardedLaunch& launch,
             std::chrono::milliseconds timeout = std::chrono::seconds(10), std::string* error = nullptr,
             pid_t starting = 0, bool* unanswered = nullptr);
// Whether a process holds the channel's lock.
bool isRunning(const InstanceChannel& channel);

enum class HandOverResult {
    taken,    // acknowledged, or kept in the inbox by an instance that stopped before it answered
    stopped,  // no instance runs any more: the caller may start one with the same launch
    failed,
};
// How often a launch goes to the next instance when the one it reached ended before it
// answered.
inline constexpr int maxHandOvers = 3;
// `forward` to the running instance, for a launching process that has found the lock
// held. A launch refused as no launch by an older instance is tried again in the older
// frames: without its startup id, then without its id. Should the instance end before
// it answers while another takes the lock, the launch goes to that one (maxHandOvers
// times at most): an instance takes a launch once, also one that an instance before it kept.
// `inbox` is the running instance's inbox file.
HandOverResult handOver(const InstanceChannel& channel, const ForwardedLaunch& launch,
                        const std::filesystem::path& inbox, std::chrono::milliseconds timeout, std::string* error);
// The environment variable that carries a launch's id into the instance its launching
// process becomes, so that the launch handed over again is taken once.
inline constexpr const char* launchIDVariable = "QUILLGATE_LAUNCH_ID";
}  // namespace SingleInstance

// What both sides of the channel's socket share.
namespace InstanceSocket {
sockaddr_un addressOf(const std::filesystem::path& socket);
// Whether the peer of a connected socket is a process of this user; `pid` gets its id.
bool peerIsMe(int fd, pid_t* pid = nullptr);
// What is left until the deadline, for poll (0 once it has passed, at most an hour).
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);
}  // namespace InstanceSocket

}  // namespace qg
