// The least a link's journey asks of any instance, for the instance-CPU benchmark to
// measure beside QuillGate: one thread, only the C library, taking `quillgate URL`'s
// hand-off on the instance's socket and doing for each link the system work the link
// needs whatever the program: read the frame, look at the sending process and its parent
// in /proc, append the launch to an inbox and sync it, acknowledge, start the browser
// with the link and wait for it to end, append the link's entry to the log and sync it,
// and empty the inbox. No rules, no JSON, no event loop.
// Usage: qg-link-floor SOCKET DATA_FOLDER BROWSER (ends on SIGTERM)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

volatile std::sig_atomic_t stopping = 0;

bool readAll(int fd, char* into, size_t size) {
    while (size > 0) {
        ssize_t n = ::read(fd, into, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= size_t(n);
    }
    return true;
}

std::string slurp(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(n));
    ::close(fd);
    return text;
}

// The sender as the least identification sees it: the process and its parent.
void lookAt(pid_t pid) {
    for (int level = 0; level < 2 && pid > 1; ++level) {
        const std::string base = "/proc/" + std::to_string(pid);
        const std::string stat = slurp(base + "/stat");
        slurp(base + "/cmdline");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) return;
        int parent = 0;
        std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent);
        pid = parent;
    }
}

void syncedWrite(int fd, const std::string& text) {
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size()) || ::fdatasync(fd) != 0)
        std::perror("qg-link-floor: write");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qg-link-floor SOCKET DATA_FOLDER BROWSER\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopping = 1; });
    const std::string folder = argv[2], inboxPath = folder + "/inbox.json", logPath = folder + "/log.json";
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof(address.sun_path) - 1);
    ::unlink(argv[1]);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 64) != 0) {
        std::perror("qg-link-floor: listen");
        return 1;
    }
    // Held as the instance holds them, so that launches hand over instead of starting one.
    const int folderLock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fileLock = ::open((folder + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (::flock(folderLock, LOCK_EX | LOCK_NB) != 0 || ::flock(fileLock, LOCK_EX | LOCK_NB) != 0) {
        std::perror("qg-link-floor: lock");
        return 1;
    }
    int inbox = ::open(inboxPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    while (!stopping) {
        pollfd ready{listener, POLLIN, 0};
        if (::poll(&ready, 1, -1) <= 0) continue;
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ucred peer{};
        socklen_t size = sizeof(peer);
        ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size);
        unsigned char length[4];
        std::string body;
        if (readAll(connection, reinterpret_cast<char*>(length), 4)) {
            body.resize(size_t(length[0]) << 24 | size_t(length[1]) << 16 | size_t(length[2]) << 8 | length[3]);
            if (!readAll(connection, body.data(), body.size())) body.clear();
        }
        if (body.empty()) {
            ::close(connection);
            continue;
        }
        lookAt(peer.pid);
        syncedWrite(inbox, body + "\n");
        (void)::write(connection, "K", 1);
        ::close(connection);
        // The link is the last argument of the frame, each ended by a NUL.
        const auto end = body.size() - 1, start = body.rfind('\0', end - 1);
        std::string link = body.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
        char* browserArgv[] = {argv[3], link.data(), nullptr};
        pid_t browser = 0;
        if (::posix_spawn(&browser, argv[3], nullptr, nullptr, browserArgv, environ) == 0) {
            int pidfd = int(::syscall(SYS_pidfd_open, browser, 0));
            pollfd exited{pidfd, POLLIN, 0};
            while (::poll(&exited, 1, -1) < 0 && errno == EINTR) {}
            ::waitpid(browser, nullptr, 0);
            ::close(pidfd);
        }
        syncedWrite(log, "{\"url\":\"" + link + "\",\"outcome\":\"routed\"}\n");
        (void)::ftruncate(inbox, 0);
    }
    ::unlink(argv[1]);
    return 0;
}
