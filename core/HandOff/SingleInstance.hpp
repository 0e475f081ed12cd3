#pragma once

#include "HandOff/InstanceChannel.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace qg {

// The channel's lock, which makes the instance the one of its data folder, and the lock
// file, which names where it listens. A launch needs nothing but the system to look at
// them, so that one that finds the instance running hands over its links without loading
// the application.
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
// The socket the held lock file names; nothing when it names none that could be one.
std::optional<std::filesystem::path> namedSocket(const InstanceChannel& channel);
// Whether a process holds the channel's lock.
bool isRunning(const InstanceChannel& channel);

// What became of a launch handed to the running instance (HandOffClient::handOver).
enum class HandOverResult {
    taken,    // acknowledged, or kept in the inbox by an instance that stopped before it answered
    stopped,  // no instance runs any more: the caller may start one with the same launch
    failed,
};
// How often a launch goes to the next instance when the one it reached ended before it
// answered.
inline constexpr int maxHandOvers = 3;

// The environment variable that carries a launch's id into the instance its launching
// process becomes, so that the launch handed over again is taken once.
inline constexpr const char* launchIDVariable = "QUILLGATE_LAUNCH_ID";
}  // namespace SingleInstance

}  // namespace qg
