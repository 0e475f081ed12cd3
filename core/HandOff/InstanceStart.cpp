#include "HandOff/InstanceStart.hpp"

#include "Settings/QuillgatePaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/RegularFile.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace qg::InstanceStart {

namespace {

// A new instance has to start up before it takes the links.
constexpr auto startLimit = std::chrono::seconds(30);

// The error output file, opened without waiting (a named pipe in its place never blocks)
// and only when it is a regular file; -1 otherwise, and the caller is told.
int openErrorOutput(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "quillgate: error output not kept: %s: %s\n", file.c_str(), std::strerror(errno));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "quillgate: error output not kept: %s is %s, not a regular file\n", file.c_str(),
                     RegularFile::kindOf(info.st_mode));
        ::close(fd);
        return -1;
    }
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The descriptor `text` names; -1 when it names none past the standard three.
int handle(std::string_view text) {
    int fd = -1;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), fd);
    if (problem != std::errc{} || end != text.data() + text.size() || fd <= STDERR_FILENO) return -1;
    return fd;
}

bool listensAt(int fd, const std::filesystem::path& path) {
    int listening = 0;
    socklen_t length = sizeof(listening);
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) return false;
    sockaddr_un address{};
    length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sun_family != AF_UNIX)
        return false;
    return std::strncmp(address.sun_path, path.c_str(), sizeof(address.sun_path)) == 0;
}

// Woken by the instance's answer, a launching process must not push the instance's thread
// aside: that thread goes on to route the links. A batch process never preempts another
// when it wakes.
void giveWay(bool waiting) {
    const sched_param normal{};
    ::sched_setscheduler(0, waiting ? SCHED_BATCH : SCHED_OTHER, &normal);
}

}  // namespace

Files Files::of(const QuillgatePaths& paths) { return {paths.root, paths.inbox(), paths.errorOutput()}; }

std::string workingDirectory() {
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    return ec ? std::string("/") : path.string();
}

namespace {

// The claim's way with one client, whose launch goes marked as handed over again once an
// instance that may have kept it has stopped.
Claim claim(HandOffClient& client) {
    SingleInstance::Lock lock = SingleInstance::tryLock(client.channel());
    if (lock.held()) return {lock, 0};
    giveWay(true);
    std::string error;
    for (int attempt = 0; !lock.held(); ++attempt) {
        const auto result = client.handOver(handOverLimit, &error);
        if (result == SingleInstance::HandOverResult::taken) return {{}, 0};
        if (result == SingleInstance::HandOverResult::failed || attempt == maxRestarts) {
            std::fprintf(stderr, "quillgate: %s\n", error.c_str());
            return {{}, 1};
        }
        // The instance stopped, perhaps with the launch: this process starts the next one,
        // unless another does.
        client.instanceEnded();
        lock = SingleInstance::tryLock(client.channel());
    }
    giveWay(false);  // it is the instance from here on
    return {lock, 0, true};
}

std::optional<int> startInBackground(HandOffClient& client, const Files& files, SingleInstance::Lock lock,
                                     const std::function<void(const Handles&)>& asInstance) {
    const Handles handles{lock, SingleInstance::openListener(client.channel())};
    if (handles.listener < 0) return std::nullopt;
    std::fflush(nullptr);
    const pid_t instance = ::fork();
    if (instance < 0) {
        std::perror("quillgate: cannot start in the background");
        ::close(handles.listener);
        return std::nullopt;
    }
    if (instance == 0) {
        detach(files.dataFolder, files.errorOutput);
        asInstance(handles);
        return std::nullopt;
    }
    SingleInstance::Lock given = handles.lock;
    given.release();
    ::close(handles.listener);
    giveWay(true);
    return client.handOverToNew(files.errorOutput, instance, startLimit);
}

}  // namespace

Claim claimOrHandOver(const InstanceChannel& channel, const ForwardedLaunch& launch,
                      const std::filesystem::path& inbox) {
    HandOffClient client(channel, launch, inbox);
    return claim(client);
}

std::optional<int> startInBackground(const InstanceChannel& channel, const ForwardedLaunch& launch, const Files& files,
                                     SingleInstance::Lock lock, const std::function<void(const Handles&)>& asInstance) {
    HandOffClient client(channel, launch, files.inbox);
    return startInBackground(client, files, lock, asInstance);
}

void detach(const std::filesystem::path& dataFolder, const std::filesystem::path& errorOutput) {
    ::setsid();
    if (::chdir("/") != 0) std::perror("quillgate: /");
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int errors = -1;
    try {
        AtomicFile::createFolder(dataFolder);
        errors = openErrorOutput(errorOutput);
    } catch (const FileError&) {}  // no data folder: the error output goes nowhere
    const int output = errors >= 0 ? errors : null;
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    if (output >= 0) {
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
    }
    if (errors >= 0) ::close(errors);
    if (null >= 0) ::close(null);
}

int handOverToNew(const InstanceChannel& channel, const ForwardedLaunch& launch, const std::filesystem::path& inbox,
                  const std::filesystem::path& errorOutput, pid_t instance) {
    return HandOffClient(channel, launch, inbox).handOverToNew(errorOutput, instance, startLimit);
}

Claim claimOrStart(const InstanceChannel& channel, const ForwardedLaunch& launch, const Files& files, bool inBackground,
                   const std::function<void(const Handles&)>& asInstance) {
    HandOffClient client(channel, launch, files.inbox);
    for (int started = 0;; ++started) {
        const auto claimed = claim(client);
        if (!claimed.lock.held() || !inBackground || launch.arguments.empty()) return claimed;
        const auto handed = startInBackground(client, files, claimed.lock, asInstance);
        // The new instance itself, or no instance could be started: this process runs it.
        if (!handed) return claimed;
        if (*handed != startAgain) return {{}, *handed};
        client.instanceEnded();
        if (started == maxRestarts) {
            std::fprintf(stderr, "quillgate: the new instance stopped while it was starting, %d times\n", started + 1);
            return {{}, 1};
        }
    }
}

std::string handlesText(const Handles& handles) {
    return std::to_string(handles.lock.file) + "," + std::to_string(handles.listener) +
           (handles.lock.folder >= 0 ? "," + std::to_string(handles.lock.folder) : std::string());
}

std::optional<Handles> adopt(const InstanceChannel& channel, std::string_view text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Handles> {
        if (error) *error = why;
        return std::nullopt;
    };
    const auto comma = text.find(',');
    const auto second = comma == std::string_view::npos ? comma : text.find(',', comma + 1);
    const int lock = handle(text.substr(0, comma));
    const int listener = comma == std::string_view::npos ? -1 : handle(text.substr(comma + 1, second - comma - 1));
    // The data folder's, where one was taken.
    const bool withFolder = second != std::string_view::npos;
    const int folder = withFolder ? handle(text.substr(second + 1)) : -1;
    if (lock < 0 || listener < 0 || (withFolder && folder < 0) || lock == listener ||
        (withFolder && (folder == lock || folder == listener)))
        return fail("the instance's handles are not two or three descriptors");
    // Taking the lock again through the open file that holds it succeeds; through any
    // other it fails while that one holds it.
    if (!(RegularFile::isAt(lock, channel.lock) || RegularFile::isAt(lock, channel.folderLock)) ||
        ::flock(lock, LOCK_EX | LOCK_NB) != 0)
        return fail(channel.lock.string() + ": not held by the handle given");
    if (withFolder &&
        (!RegularFile::isAt(folder, channel.dataFolder, S_IFDIR) || ::flock(folder, LOCK_EX | LOCK_NB) != 0))
        return fail(channel.dataFolder.string() + ": not held by the handle given");
    if (!listensAt(listener, channel.socket))
        return fail(channel.socket.string() + ": not listened at by the handle given");
    for (int fd : {lock, listener, folder})
        if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return Handles{{lock, folder}, listener};
}

}  // namespace qg::InstanceStart
