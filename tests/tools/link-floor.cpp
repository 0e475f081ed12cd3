// The least a link's journey asks of any instance, for the instance-CPU benchmark to
// measure beside QuillGate: one thread, only the C library (and libxcb on an X server),
// taking `quillgate URL`'s hand-off on the instance's socket and making for each link
// the system calls the instance must make for it, the same files read and written:
// - the hand-off: accept, the peer's credentials, the frame;
// - the sender: /proc/PID/stat, status, exe, cmdline and environ of the sending process,
//   stat, status, exe and cmdline of its parent, and a look at the parent's program and
//   the script it runs (the files the desktop entries are matched by);
// - the launch appended to the inbox and synced, then the acknowledgement;
// - on an X server ($DISPLAY), the pointer's modifier keys and the active window's
//   process (its _NET_WM_PID when there is one);
// - the opening noted (a line, unsynced, and one as the browser is spawned), the browser
//   started as by vfork, in a process group of its own with /dev/null as input and its error output into
//   an unnamed temporary file, the note that it started, its end waited for through a
//   pidfd and its error output read;
// - as the instance's log writer does, the whole log rewritten (a temporary file written
//   and synced, then renamed over log.json) once the first link not written yet has
//   waited the writer's shortest pause, 250 ms; then the inbox and the notes of openings
//   emptied.
// No rules, no JSON parsing, no event loop, no other thread.
// Usage: qg-link-floor SOCKET DATA_FOLDER BROWSER (ends on SIGTERM)
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef QG_FLOOR_X11
#include <xcb/xcb.h>
#endif
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

volatile std::sig_atomic_t stopping = 0;

// The log writer's shortest pause: the links of a burst are written together.
constexpr long long writePauseNs = 250'000'000;

long long monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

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
    char buffer[8192];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(n));
    ::close(fd);
    return text;
}

std::string executable(const std::string& base) {
    char target[4096];
    const ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

bool exists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// The sender and its parent, as the instance reads them.
void lookAt(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = slurp(base + "/stat");
    slurp(base + "/status");
    executable(base);
    slurp(base + "/cmdline");
    slurp(base + "/environ");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return;
    int parent = 0;
    std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent);
    if (parent <= 1) return;
    const std::string parentBase = "/proc/" + std::to_string(parent);
    slurp(parentBase + "/stat");
    slurp(parentBase + "/status");
    const std::string program = executable(parentBase);
    const std::string arguments = slurp(parentBase + "/cmdline");
    exists(program);
    const auto first = arguments.find('\0');
    if (first != std::string::npos && first + 1 < arguments.size())
        exists(arguments.substr(first + 1, arguments.find('\0', first + 1) - first - 1));
}

#ifdef QG_FLOOR_X11
// The click's modifier keys and the active window's process, in the round trips they take.
struct X11Look {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = 0, wmPid = 0;

    X11Look() {
        if (!std::getenv("DISPLAY")) return;
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
            return;
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        activeWindow = atom("_NET_ACTIVE_WINDOW");
        wmPid = atom("_NET_WM_PID");
    }
    ~X11Look() {
        if (connection) xcb_disconnect(connection);
    }
    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t found = reply ? reply->atom : 0;
        std::free(reply);
        return found;
    }
    // The property's first 32-bit value, 0 when there is none.
    uint32_t first(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        auto cookie = xcb_get_property(connection, 0, window, name, type, 0, 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
        uint32_t value = 0;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            std::memcpy(&value, xcb_get_property_value(reply), 4);
        std::free(reply);
        return value;
    }
    void look() {
        if (!connection) return;
        std::free(xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
        if (const uint32_t window = first(root, activeWindow, XCB_ATOM_WINDOW)) first(window, wmPid, XCB_ATOM_CARDINAL);
    }
};
#else
struct X11Look {
    void look() {}
};
#endif

void append(int fd, const std::string& text, bool synced) {
    struct stat info {};
    ::fstat(fd, &info);
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size()) || (synced && ::fdatasync(fd) != 0))
        std::perror("qg-link-floor: write");
}

// The log's entry of a link, about as long as the instance's.
std::string entryOf(const std::string& link, unsigned number) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012u", number);
    std::string entry = std::string("{\"id\":\"") + id + "\",\"url\":\"" + link +
                        "\",\"receivedAt\":\"2026-01-01T00:00:00.000Z\",\"sourceApp\":\"bash\",\"status\":\"routed\","
                        "\"target\":{\"browser\":\"fakebrowser\"},\"reason\":\"rule\",\"ruleID\":\"";
    entry.append(36, 'R');
    entry += "\",\"trace\":[\"";
    while (entry.size() < 380) entry += ' ';
    return entry + "\"]}";
}

// The whole log, rewritten as the instance's writer does it.
void rewriteLog(const std::string& path, const std::string& folder, const std::vector<std::string>& entries) {
    std::string text = "[";
    for (size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
    text += "]";
    struct stat info {};
    ::lstat(path.c_str(), &info);
    ::stat(folder.c_str(), &info);
    std::string temporary = folder + "/.log.json.XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return std::perror("qg-link-floor: log");
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size()) || ::fdatasync(fd) != 0)
        std::perror("qg-link-floor: log");
    ::fstat(fd, &info);
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) std::perror("qg-link-floor: log");
}

// Empties a file the instance appends to once its lines are done with.
void empty(const std::string& path, int fd) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    ::fstat(fd, &info);
    (void)::ftruncate(fd, 0);
}

void launch(const char* browser, std::string link, int notes, const std::string& id) {
    append(notes, "{\"id\":\"" + id + "\",\"url\":\"" + link + "\"}\n", false);
    const int input = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int errors = ::open("/tmp", O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0600);
    append(notes, "{\"spawning\":\"" + id + "\"}\n", false);
    // As vfork: the child runs on this thread's stack until it has replaced itself, with
    // nothing mapped for it (the C library's spawn maps and unmaps a stack for each).
    char* browserArgv[] = {const_cast<char*>(browser), link.data(), nullptr};
    const pid_t child = ::vfork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::dup2(input, STDIN_FILENO);
        ::dup2(input, STDOUT_FILENO);
        ::dup2(errors, STDERR_FILENO);
        ::execve(browser, browserArgv, environ);
        ::_exit(127);
    }
    const bool spawned = child > 0;
    ::close(input);
    if (spawned) {
        append(notes, "{\"started\":\"" + id + "\"}\n", false);
        const int pidfd = int(::syscall(SYS_pidfd_open, child, 0));
        pollfd exited{pidfd, POLLIN, 0};
        while (::poll(&exited, 1, -1) < 0 && errno == EINTR) {}
        ::waitpid(child, nullptr, 0);
        ::close(pidfd);
        char output[8192];
        (void)::pread(errors, output, sizeof output, 0);
    }
    ::close(errors);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qg-link-floor SOCKET DATA_FOLDER BROWSER\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopping = 1; });
    const std::string folder = argv[2], inboxPath = folder + "/inbox.json", logPath = folder + "/log.json",
                      notesPath = folder + "/log.json.opening";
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
    const int inbox = ::open(inboxPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int notes = ::open(notesPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // The log as the instance left it, kept whole in memory as the instance keeps it.
    std::vector<std::string> entries;
    if (std::string before = slurp(logPath); before.size() > 2) entries.push_back(before.substr(1, before.size() - 2));
    X11Look x11;
    unsigned links = 0;
    long long writeAt = 0;  // when the links not written yet go to the log; 0: none waits
    while (!stopping) {
        pollfd ready{listener, POLLIN, 0};
        const int wait = writeAt ? int(std::max(0LL, (writeAt - monotonicNs()) / 1000000 + 1)) : -1;
        const int got = ::poll(&ready, 1, wait);
        if (writeAt && monotonicNs() >= writeAt) {
            rewriteLog(logPath, folder, entries);
            empty(inboxPath, inbox);
            empty(notesPath, notes);
            writeAt = 0;
        }
        if (got <= 0) continue;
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
        append(inbox, body + "\n", true);
        (void)::write(connection, "K", 1);
        ::close(connection);
        x11.look();
        // The link is the last argument of the frame, each ended by a NUL.
        const auto end = body.size() - 1, start = body.rfind('\0', end - 1);
        const std::string link = body.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
        ++links;
        launch(argv[3], link, notes, std::to_string(links));
        entries.push_back(entryOf(link, links));
        if (!writeAt) writeAt = monotonicNs() + writePauseNs;
    }
    ::unlink(argv[1]);
    return 0;
}
