#include "Setup/StartAttempts.hpp"

#include "Support/AtomicFile.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

namespace qg {

size_t StartAttempts::begin() {
    size_t unfinished = 0;
    try {
        if (auto text = AtomicFile::read(file_, 4096)) {
            auto document = nlohmann::json::parse(*text, nullptr, false);
            if (document.is_object())
                if (auto count = document.find("unfinished"); count != document.end() && count->is_number_unsigned())
                    unfinished = count->get<size_t>();
        }
    } catch (const FileError&) {
        // Unreadable: counted from nothing, and written anew below.
    }
    // Not flushed to disk: the count has to outlive the process, not the machine, and
    // the start should not wait for the disk. Nothing is counted where nothing can be written.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        AtomicFile::writeAll(fd, nlohmann::json{{"unfinished", unfinished + 1}}.dump() + "\n");
        ::close(fd);
    }
    return unfinished;
}

void StartAttempts::finished() {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

}  // namespace qg
