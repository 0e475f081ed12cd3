#pragma once

#include "HandOff/ForwardedLaunch.hpp"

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
    // A file of the instance beside its socket, named after it with `extension`: in a folder
    // that outlives a killed instance (if not the machine), and that takes files while the
    // data folder does not (full or read-only), unless it is in the data folder itself (no
    // runtime folder). Where the inbox and the log's note of openings go when the data
    // folder cannot take them.
    std::filesystem::path besideSocket(const std::string& extension) const;
};

// What both sides of the channel's socket share.
namespace InstanceSocket {
sockaddr_un addressOf(const std::filesystem::path& socket);
// Whether the peer of a connected socket is a process of this user; `pid` gets its id.
bool peerIsMe(int fd, pid_t* pid = nullptr);
// What is left until the deadline, for poll (0 once it has passed, at most an hour).
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);
}  // namespace InstanceSocket

}  // namespace qg
