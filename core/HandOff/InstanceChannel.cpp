/*
 * Works out where the processes of one data folder meet, and makes that place ready. The paths
 * come purely from the folder's real path and the environment, so separate processes arrive at the
 * same names without talking to each other. Computing them creates nothing; `prepare` then makes
 * and checks the folders on disk. The socket helpers turn such a path into an address, check who
 * is at the other end and bound the waiting.
 */
#include "HandOff/InstanceChannel.hpp"

#include "HandOff/SingleInstance.hpp"
#include "Support/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace qg {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace InstanceSocket {

// The kernel supplies these credentials, not the peer's messages. `pid` is written even when the
// user differs, and left alone when the query fails.
bool peerIsMe(int fd, pid_t* pid) {
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
    if (pid) *pid = cred.pid;
    return cred.uid == getuid();
}

sockaddr_un addressOf(const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed struct and the byte held back keep the path terminated; a longer path is cut,
    // which `prepare` rules out for `socket`.
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

int millisecondsUntil(SteadyClock::time_point deadline) {
    // Rounded up so that 0.4 ms left gives 1, not a 0 that would make poll return at once and spin
    // until the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

}  // namespace InstanceSocket

using InstanceSocket::addressOf;
using InstanceSocket::millisecondsUntil;
using InstanceSocket::peerIsMe;

namespace {

// Every process must get the same value for the same text, as socket names are built from it.
// Bytes are taken unsigned, so those above 127 are not sign-extended.
uint64_t fnv1a(std::string_view text) {
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

// ---- The channel

InstanceChannel InstanceChannel::forDataFolder(const fs::path& dataFolder) {
    fs::path normal = dataFolder.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();  // "a/b/" is "a/b"
    // Named through a link or by its real path, a folder is the same folder.
    std::error_code ec;
    // Resolves links in the part that exists, so it also works before the folder is created.
    fs::path real = fs::weakly_canonical(normal, ec);
    if (ec || real.empty()) real = normal;
    if (!real.has_filename() && real != real.root_path()) real = real.parent_path();
    // A folder in the shared temporary folder could be claimed first by another user:
    // without a runtime folder the channel lives in the data folder, which is ours.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path folder = runtime && runtime[0] == '/' ? fs::path(runtime) / "quillgate" : real / "run";
    char name[32];
    std::snprintf(name, sizeof(name), "instance-%016llx", static_cast<unsigned long long>(fnv1a(real.string())));
    return {real, folder, folder / (std::string(name) + ".sock"), real / "instance.lock",
            folder / (std::string(name) + ".lock")};
}

bool InstanceChannel::prepare(std::string* error) const {
    auto fail = [&](const std::string& why) {
        if (error) *error = folder.string() + ": " + why;
        return false;
    };
    try {
        AtomicFile::createFolder(dataFolder);
        AtomicFile::createFolder(folder.parent_path());
    } catch (const FileError& problem) {
        if (error) *error = problem.what();
        return false;
    }
    // Created private from the start; an existing entry goes on to the checks below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
    struct stat info {};
    // lstat does not follow a link, so a link here is refused as not a folder.
    if (::lstat(folder.c_str(), &info) != 0) return fail(std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return fail("not a folder");
    if (info.st_uid != getuid()) return fail("belongs to another user");
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return fail(std::strerror(errno));
    // A socket path must fit into sockaddr_un.
    if (socket.string().size() >= sizeof(sockaddr_un{}.sun_path)) return fail("path too long for a socket");
    return true;
}

fs::path InstanceChannel::listeningSocket() const { return SingleInstance::namedSocket(*this).value_or(socket); }

fs::path InstanceChannel::besideSocket(const std::string& extension) const {
    // A copy, because replace_extension changes the path in place: "x.sock" with "log" or ".log"
    // becomes "x.log".
    fs::path file = socket;
    return file.replace_extension(extension);
}

}  // namespace qg
