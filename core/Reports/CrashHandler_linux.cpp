#include "Reports/CrashHandler.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qg::CrashHandler {

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t pathCapacity = 4096;

// Filled once by install(); the handler only reads them.
char folderPath[pathCapacity];
size_t folderLength = 0;
char versionText[128];
volatile sig_atomic_t handling = 0;

// A small writer over a fixed buffer: no allocation, no locale, no stdio.
struct Line {
    char text[256];
    size_t length = 0;
    void add(const char* s) {
        while (*s && length < sizeof text) text[length++] = *s++;
    }
    void add(unsigned long long value, unsigned base = 10, int width = 0) {
        char digits[32];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value && count < 32);
        while (count < width && count < 32) digits[count++] = '0';
        while (count > 0 && length < sizeof text) text[length++] = digits[--count];
    }
    void flush(int fd) {
        if (length < sizeof text) text[length++] = '\n';
        size_t done = 0;
        while (done < length) {
            ssize_t n = ::write(fd, text + done, length - done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                break;
            }
            done += static_cast<size_t>(n);
        }
        length = 0;
    }
};

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
    }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian), without the C library.
void civil(long long days, long long& year, unsigned& month, unsigned& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<long long>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

int openReport(long long seconds) {
    char path[pathCapacity + 96];
    std::memcpy(path, folderPath, folderLength);
    size_t length = folderLength;
    path[length++] = '/';
    char name[64];
    size_t nameLength = fileName(seconds, name);
    // Two crashes in one second: "….crash", then "…-2.crash" and so on.
    for (int attempt = 1; attempt <= 9; ++attempt) {
        size_t at = length;
        const size_t stem = nameLength - 6;  // without ".crash"
        std::memcpy(path + at, name, stem);
        at += stem;
        if (attempt > 1) {
            path[at++] = '-';
            path[at++] = static_cast<char>('0' + attempt);
        }
        std::memcpy(path + at, ".crash", 7);
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (!handling) {
        handling = 1;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        int fd = openReport(now.tv_sec);
        if (fd >= 0) {
            Line line;
            line.add("QuillGate crash report");
            line.flush(fd);
            line.add("Version: ");
            line.add(versionText);
            line.flush(fd);
            char stamp[64];
            size_t stampLength = fileName(now.tv_sec, stamp);
            stamp[stampLength - 6] = '\0';
            line.add("Time (UTC): ");
            line.add(stamp + 10);  // after "Quillgate-"
            line.flush(fd);
            line.add("Process: ");
            line.add(static_cast<unsigned long long>(::getpid()));
            line.flush(fd);
            line.add("Signal: ");
            line.add(static_cast<unsigned long long>(signal));
            line.add(" (");
            line.add(signalName(signal));
            line.add("), code ");
            line.add(static_cast<unsigned long long>(static_cast<unsigned>(info ? info->si_code : 0)));
            line.flush(fd);
            if (info && info->si_code <= 0) {
                // Sent by a process (kill, raise, abort): there is no faulting address.
                line.add("Sent by process ");
                line.add(static_cast<unsigned long long>(info->si_pid));
            } else {
                line.add("Address: 0x");
                line.add(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
            }
            line.flush(fd);
            line.add("");
            line.flush(fd);
            line.add("Backtrace:");
            line.flush(fd);
            void* frames[64];
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            ::fsync(fd);
            ::close(fd);
        }
    }
    errno = savedErrno;
    // The handler was reset on entry (SA_RESETHAND): raised again, the signal waits
    // until the handler returns and then ends the process as it would have before.
    ::raise(signal);
}

}  // namespace

size_t fileName(long long unixSeconds, char* out) {
    long long days = unixSeconds / 86400;
    long long rest = unixSeconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    long long year = 0;
    unsigned month = 0, day = 0;
    civil(days, year, month, day);
    Line line;
    line.add("Quillgate-");
    line.add(static_cast<unsigned long long>(year < 0 ? 0 : year), 10, 4);
    line.add("-");
    line.add(month, 10, 2);
    line.add("-");
    line.add(day, 10, 2);
    line.add("-");
    line.add(static_cast<unsigned long long>(rest / 3600), 10, 2);
    line.add(static_cast<unsigned long long>(rest % 3600 / 60), 10, 2);
    line.add(static_cast<unsigned long long>(rest % 60), 10, 2);
    line.add(".crash");
    std::memcpy(out, line.text, line.length);
    out[line.length] = '\0';
    return line.length;
}

bool install(const std::filesystem::path& folder, const std::string& version) {
    const std::string path = folder.string();
    if (path.empty() || path.size() >= pathCapacity) return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return false;
    ::chmod(path.c_str(), 0700);
    std::memcpy(folderPath, path.c_str(), path.size() + 1);
    folderLength = path.size();
    const size_t versionLength = std::min(version.size(), sizeof versionText - 1);
    std::memcpy(versionText, version.data(), versionLength);
    versionText[versionLength] = '\0';

    // backtrace() loads its unwinder on first use, which allocates: do that now.
    void* warmUp[2];
    ::backtrace(warmUp, 2);

    // A stack of its own for this (the main) thread, so that its stack overflowing can still be reported.
    static char* alternateStack = nullptr;
    if (!alternateStack) {
        const size_t size = 64 * 1024;
        alternateStack = static_cast<char*>(std::malloc(size));
        if (alternateStack) {
            stack_t stack{};
            stack.ss_sp = alternateStack;
            stack.ss_size = size;
            ::sigaltstack(&stack, nullptr);
        }
    }
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals) ::sigaction(signal, &action, nullptr);
    return true;
}

}  // namespace qg::CrashHandler
