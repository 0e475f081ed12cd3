#include "Reports/CrashHandler.hpp"

#include "Support/AtomicFile.hpp"

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace qg::CrashHandler {

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t pathCapacity = 4096;

// Filled once by install(); the handler only reads them.
char folderPath[pathCapacity];
size_t folderLength = 0;
char versionText[128];
// The program that runs (not the name it was started by), and the home folder that paths
// in the report begin with "~" for instead.
char programPath[pathCapacity];
char homePath[pathCapacity];
size_t homeLength = 0;
volatile sig_atomic_t handling = 0;

// The process's mappings as the handler reads them from /proc/self/maps.
char mapsText[1 << 19];

// A small writer over a fixed buffer: no allocation, no locale, no stdio.
struct Line {
    char text[pathCapacity + 256];
    size_t length = 0;
    void add(const char* s) {
        while (*s && length < sizeof text) text[length++] = *s++;
    }
    void add(const char* s, size_t count) {
        for (size_t i = 0; i < count && length < sizeof text; ++i) text[length++] = s[i];
    }
    // A path, with the home folder written "~".
    void addPath(const char* s, size_t count) {
        if (homeLength && count > homeLength && std::memcmp(s, homePath, homeLength) == 0 && s[homeLength] == '/') {
            add("~");
            s += homeLength;
            count -= homeLength;
        }
        add(s, count);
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

// One line of /proc/self/maps: "start-end perms offset dev inode path".
struct Mapping {
    uintptr_t start = 0;
    uintptr_t end = 0;
    bool readable = false;
    uintptr_t offset = 0;
    const char* path = nullptr;  // not terminated; empty for anonymous memory
    size_t pathLength = 0;
};

uintptr_t hexValue(const char*& at, const char* end) {
    uintptr_t value = 0;
    for (; at < end; ++at) {
        const char c = *at;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<uintptr_t>(c - 'a' + 10);
        else
            break;
    }
    return value;
}

const char* skipBlanks(const char* at, const char* end) {
    while (at < end && *at == ' ') ++at;
    return at;
}

const char* skipWord(const char* at, const char* end) {
    while (at < end && *at != ' ' && *at != '\n') ++at;
    return at;
}

// Reads the mapping on the line at `at`; returns the start of the next line.
const char* readMapping(const char* at, const char* end, Mapping& mapping) {
    mapping = Mapping{};
    mapping.start = hexValue(at, end);
    if (at < end && *at == '-') ++at;
    mapping.end = hexValue(at, end);
    at = skipBlanks(at, end);
    mapping.readable = at < end && *at == 'r';
    at = skipBlanks(skipWord(at, end), end);
    mapping.offset = hexValue(at, end);
    at = skipBlanks(skipWord(skipBlanks(skipWord(at, end), end), end), end);  // device, inode
    at = skipBlanks(skipWord(at, end), end);
    const char* pathEnd = at;
    while (pathEnd < end && *pathEnd != '\n') ++pathEnd;
    if (at < pathEnd && *at == '/') {
        mapping.path = at;
        mapping.pathLength = static_cast<size_t>(pathEnd - at);
    }
    return pathEnd < end ? pathEnd + 1 : end;
}

size_t readMaps() {
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t length = 0;
    while (length < sizeof mapsText) {
        ssize_t n = ::read(fd, mapsText + length, sizeof mapsText - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    return length;
}

// The file a code address lies in: its path, and where its first mapping (offset 0) begins.
struct Module {
    const char* path = nullptr;
    size_t pathLength = 0;
    uintptr_t base = 0;
    uintptr_t end = 0;  // of the mapping that holds the address
};

bool samePath(const Mapping& m, const char* path, size_t length) {
    return m.pathLength == length && std::memcmp(m.path, path, length) == 0;
}

bool moduleOf(uintptr_t address, size_t mapsLength, Module& module) {
    const char* end = mapsText + mapsLength;
    Mapping m;
    for (const char* at = mapsText; at < end;) {
        at = readMapping(at, end, m);
        if (address < m.start || address >= m.end) continue;
        if (!m.path) return false;
        module = Module{m.path, m.pathLength, 0, m.end};
        // The maps are sorted by address: the file's last offset-0 mapping below the address is its start.
        for (const char* again = mapsText; again < end;) {
            Mapping first;
            again = readMapping(again, end, first);
            if (first.start > address) break;
            if (first.offset == 0 && samePath(first, module.path, module.pathLength)) module.base = first.start;
        }
        return module.base != 0;
    }
    return false;
}

// Whether [from, from + size) lies inside one readable mapping.
bool readable(uintptr_t from, size_t size, size_t mapsLength) {
    const char* end = mapsText + mapsLength;
    Mapping m;
    for (const char* at = mapsText; at < end;) {
        at = readMapping(at, end, m);
        if (from >= m.start && from + size <= m.end && from + size >= from) return m.readable;
    }
    return false;
}

// A position-independent module is loaded at `base`: its addresses are counted from
// there. A fixed-address program's are what they are.
bool isFixedAddress(const Module& module, size_t mapsLength) {
    if (!readable(module.base, sizeof(ElfW(Ehdr)), mapsLength)) return false;
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(module.base);
    return std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 && header->e_type == ET_EXEC;
}

// The module's build id from its loaded notes, as hexadecimal digits; empty when it has none.
void addBuildID(Line& line, const Module& module, size_t mapsLength) {
    if (!readable(module.base, sizeof(ElfW(Ehdr)), mapsLength)) return;
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(module.base);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_phentsize != sizeof(ElfW(Phdr))) return;
    const uintptr_t table = module.base + header->e_phoff;
    if (!readable(table, size_t(header->e_phnum) * sizeof(ElfW(Phdr)), mapsLength)) return;
    const uintptr_t load = header->e_type == ET_EXEC ? 0 : module.base;
    const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(table);
    for (size_t i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type != PT_NOTE) continue;
        const uintptr_t notes = load + segments[i].p_vaddr;
        const size_t size = segments[i].p_filesz;
        if (!readable(notes, size, mapsLength)) continue;
        for (size_t at = 0; at + sizeof(ElfW(Nhdr)) <= size;) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(notes + at);
            const size_t name = (note->n_namesz + 3) & ~size_t(3);
            const size_t description = (note->n_descsz + 3) & ~size_t(3);
            const size_t next = at + sizeof(ElfW(Nhdr)) + name + description;
            if (next > size || next <= at) break;
            const auto* bytes = reinterpret_cast<const unsigned char*>(note + 1);
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(bytes, "GNU", 4) == 0) {
                for (size_t b = 0; b < note->n_descsz; ++b) line.add(bytes[name + b], 16, 2);
                return;
            }
            at = next;
        }
    }
}

// Each frame as the module it lies in and its offset there, which the module's debug
// information resolves (addr2line -e MODULE OFFSET) wherever the module was loaded;
// then each of those modules with its build id, which names the exact build.
void writeBacktrace(int fd, void* const* frames, int count) {
    const size_t mapsLength = readMaps();
    Module modules[64];
    size_t moduleCount = 0;
    Line line;
    for (int i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<uintptr_t>(frames[i]);
        line.add("#");
        line.add(static_cast<unsigned long long>(i));
        line.add(" ");
        Module module;
        if (!moduleOf(address, mapsLength, module)) {
            line.add("0x");
            line.add(address, 16);
            line.flush(fd);
            continue;
        }
        line.addPath(module.path, module.pathLength);
        line.add(" +0x");
        line.add(address - (isFixedAddress(module, mapsLength) ? 0 : module.base), 16);
        line.flush(fd);
        bool known = false;
        for (size_t m = 0; m < moduleCount && !known; ++m) known = modules[m].base == module.base;
        if (!known && moduleCount < std::size(modules)) modules[moduleCount++] = module;
    }
    line.add("");
    line.flush(fd);
    line.add("Modules:");
    line.flush(fd);
    for (size_t m = 0; m < moduleCount; ++m) {
        line.addPath(modules[m].path, modules[m].pathLength);
        line.add(" build id ");
        const size_t before = line.length;
        addBuildID(line, modules[m], mapsLength);
        if (line.length == before) line.add("unknown");
        line.flush(fd);
    }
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
            line.add("Program: ");
            line.addPath(programPath, std::strlen(programPath));
            line.flush(fd);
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
            line.add("Backtrace (module +offset):");
            line.flush(fd);
            void* frames[64];
            const int count = ::backtrace(frames, 64);
            writeBacktrace(fd, frames, count);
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
    try {
        AtomicFile::createFolder(folder);  // and the data folder around it, 0700 like it
    } catch (const FileError&) {
        return false;
    }
    AtomicFile::makePrivate(folder);
    std::memcpy(folderPath, path.c_str(), path.size() + 1);
    folderLength = path.size();
    const size_t versionLength = std::min(version.size(), sizeof versionText - 1);
    std::memcpy(versionText, version.data(), versionLength);
    versionText[versionLength] = '\0';
    // Named by what runs: the program it was started as may be another one that handed over to it.
    const ssize_t programLength = ::readlink("/proc/self/exe", programPath, sizeof programPath - 1);
    programPath[programLength > 0 ? programLength : 0] = '\0';
    const char* home = std::getenv("HOME");
    homeLength = 0;
    if (home && *home == '/' && std::strlen(home) < sizeof homePath) {
        homeLength = std::strlen(home);
        while (homeLength > 1 && home[homeLength - 1] == '/') --homeLength;
        std::memcpy(homePath, home, homeLength);
        if (homeLength == 1) homeLength = 0;  // a home of "/" would make every path "~"
    }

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
