// A stand-in browser that only notes its own start, for the hand-off benchmark's floor:
// the first thing it does is read the clock, then it writes, as the fake browsers of
// the script tests do, $QG_TMP/calls/NS.PID.NAME.args (its arguments, one a line) and
// .time (NS, the clock's nanoseconds at its start), NAME being its own file name. Only
// the C library's calls are used, so that it loads nothing else.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool writeAll(const char* path, const char* text, size_t size) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        const ssize_t n = ::write(fd, text + done, size - done);
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long started = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
    const char* folder = std::getenv("QG_TMP");
    if (!folder) return 2;
    const char* name = std::strrchr(argv[0], '/');
    name = name ? name + 1 : argv[0];
    char base[4096];
    std::snprintf(base, sizeof base, "%s/calls/%lld.%d.%s", folder, started, int(::getpid()), name);
    static char args[65536];
    size_t used = 0;
    for (int i = 1; i < argc; ++i) {
        const int n = std::snprintf(args + used, sizeof args - used, "%s\n", argv[i]);
        if (n < 0 || size_t(n) >= sizeof args - used) return 2;
        used += size_t(n);
    }
    char path[4200], stamp[32];
    std::snprintf(path, sizeof path, "%s.args", base);
    if (!writeAll(path, args, used)) return 1;
    // The time last: the scripts count starts by these files.
    const int length = std::snprintf(stamp, sizeof stamp, "%lld\n", started);
    std::snprintf(path, sizeof path, "%s.time", base);
    return writeAll(path, stamp, size_t(length)) ? 0 : 1;
}
