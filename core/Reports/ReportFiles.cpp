/*
 * Handles the files of a report on disk: it writes the report text into a fresh temporary folder,
 * copies crash reports into a target folder and works out the download folder. The two writers
 * treat errors differently: writeTemporary throws, while copyInto leaves the failing file out and
 * goes on. Both create files exclusively, so an existing file is not overwritten.
 */
#include "Reports/ReportFiles.hpp"

#include "Model/LinkText.hpp"
#include "Support/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace qg::ReportFiles {

namespace fs = std::filesystem;

std::string stamp(Timestamp time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    // Fills the caller's own buffer, unlike localtime, whose shared result another thread could
    // overwrite.
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M", &local);
    return text;
}

fs::path writeTemporary(const std::string& text, const std::string& name) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // mkdtemp replaces the six X in this string, which afterwards holds the name of the folder it
    // made with mode 0700.
    std::string pattern = (base / "quillgate-report-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw FileError("Could not make a folder for the report: " + std::string(std::strerror(errno)));
    const fs::path file = fs::path(pattern) / name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw FileError("Could not write the report: " + std::string(std::strerror(errno)));
    const bool written = AtomicFile::writeAll(fd, text);
    // close stands first in the condition so that the descriptor is released even after a failed
    // write. It can also report a write error that shows up late.
    if (::close(fd) != 0 || !written) throw FileError("Could not write the report.");
    return file;
}

namespace {
// Opens a new file of the name, or of the first free numbered name after it.
int createFree(const fs::path& folder, const fs::path& name, fs::path& made) {
    const std::string stem = name.stem().string();
    const std::string extension = name.extension().string();
    // Number 1 stands for the plain name, so "a.crash" is followed by "a 2.crash" and so on up to
    // "a 999.crash".
    for (int number = 1; number < 1000; ++number) {
        made = folder / (number == 1 ? name.string() : stem + " " + std::to_string(number) + extension);
        // O_EXCL checks the name and claims it in one step, so a file that another program creates
        // meanwhile is not overwritten.
        const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        // Just a taken name is worth another try. Other errors, such as a missing folder, would
        // come back for each number.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}
}  // namespace

std::vector<fs::path> copyInto(const std::vector<fs::path>& files, const fs::path& folder) {
    std::vector<fs::path> copies;
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& file : files) {
        std::optional<std::string> contents;
        try {
            contents = AtomicFile::read(file, maxReportBytes);
        } catch (const FileError&) {}  // a file that cannot be read is left out of the report
        if (!contents) continue;
        fs::path made;
        const int fd = createFree(folder, file.filename(), made);
        if (fd < 0) continue;
        const bool written = AtomicFile::writeAll(fd, *contents);
        if (::close(fd) != 0 || !written) {
            // A partly written copy must not stay behind looking like a complete report.
            fs::remove(made, ec);
            continue;
        }
        copies.push_back(made);
    }
    return copies;
}

fs::path downloadsFolder(const std::optional<std::string>& xdgUserDir, const fs::path& home) {
    if (xdgUserDir) {
        const fs::path named(LinkText::trimmed(*xdgUserDir));
        std::error_code ec;
        // Resolving both paths first lets a symbolic link to the home folder count as the home
        // folder. Empty output gives an empty path, which is not absolute, and so leads to the
        // default below.
        if (named.is_absolute() && fs::weakly_canonical(named, ec) != fs::weakly_canonical(home, ec)) return named;
    }
    return home / "Downloads";
}

}  // namespace qg::ReportFiles
