/*
 * Fetches the zipped list over HTTP into a temporary file, has the external unzip program name and
 * extract the first member into memory, and compacts that text into the store's format. The store
 * file is written as the last step, so an exception from an earlier one leaves it untouched. HTTP,
 * archive and list problems surface as PopularityError, while a temporary file that cannot be
 * created or a program that cannot start gives FileError. A counter of running refreshes lets
 * refreshIfStale step aside while another refresh works.
 */
#include "Popularity/PopularityUpdater.hpp"

#include "Support/AtomicFile.hpp"
#include "Support/HelperProgram.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace qg {

PopularityError PopularityError::http(long status) {
    return {Kind::http, status, "http(" + std::to_string(status) + ")"};
}
PopularityError PopularityError::unzip(int status) {
    return {Kind::unzip, status, "unzip(" + std::to_string(status) + ")"};
}
PopularityError PopularityError::emptyList() { return {Kind::emptyList, 0, "emptyList"}; }
PopularityError PopularityError::download(const std::string& description) { return {Kind::download, 0, description}; }
PopularityError PopularityError::archiveTooLarge() { return {Kind::archiveTooLarge, 0, "archiveTooLarge"}; }
PopularityError PopularityError::listTooLarge() { return {Kind::listTooLarge, 0, "listTooLarge"}; }

namespace {

// Marks a refresh as running for as long as it lives.
struct RunningMark {
    // A count and not a flag, because refreshes may overlap: when the first of two ends, the count
    // drops from 2 to 1 and running() stays true.
    std::atomic<int>& count;
    explicit RunningMark(std::atomic<int>& c) : count(c) { ++count; }
    ~RunningMark() { --count; }
};

// A file in the temporary folder, removed with the value.
struct TemporaryFile {
    std::filesystem::path path;
    TemporaryFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillgate-list-XXXXXX").string();
        // mkstemp replaces the six X in `pattern` with the name it created, so afterwards
        // `pattern` is the real path. The descriptor is not kept, as the download is handed the
        // path.
        int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw FileError("Could not create a temporary file for the download: " + std::string(strerror(errno)));
        ::close(fd);
        path = pattern;
    }
    ~TemporaryFile() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::filesystem::remove(path, ignored);
    }
    // A copy would be a second owner, and the first one destroyed would remove the file under the
    // other.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
};

// Runs the program for as long as it takes with its standard output read into memory
// (at most `maxBytes`: beyond that the program is killed and nothing is returned), its
// standard error dropped.
std::optional<HelperProgram::Result> capture(const std::vector<std::string>& arguments, size_t maxBytes) {
    // The first argument is the program itself, so the vector must not be empty.
    auto run = HelperProgram::run(arguments[0], {arguments.begin() + 1, arguments.end()},
                                  {.outputCap = maxBytes, .errorCap = 0, .endAtOutputCap = true});
    if (run.startError) throw FileError("Could not run " + arguments[0] + ": " + std::string(strerror(run.startError)));
    if (run.overflowed) return std::nullopt;
    return run;
}

// A member name as an unzip pattern that matches only itself.
std::string literalPattern(const std::string& name) {
    std::string pattern;
    for (char c : name) {
        // unzip reads member names as wildcard patterns, where a set of one character matches just
        // that character: "a[1].csv" becomes "a[[]1].csv".
        if (c == '*' || c == '?' || c == '[' || c == '\\') {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

}  // namespace

PopularityUpdater::PopularityUpdater(PopularityStore store) : PopularityUpdater(std::move(store), Source{}) {}

PopularityUpdater::PopularityUpdater(PopularityStore store, Source source)
    : store_(std::move(store)), source_(std::move(source)) {}

std::string PopularityUpdater::unzipFirstEntry(const std::filesystem::path& archive, const std::filesystem::path& unzip,
                                               size_t maxBytes) {
    // -Z1 prints bare member names, one per line. The names alone may take 1 MiB; a longer listing
    // is reported as unzip status 1.
    auto listing = capture({unzip.string(), "-Z1", archive.string()}, 1 << 20);
    if (!listing) throw PopularityError::unzip(1);
    if (listing->status != 0) throw PopularityError::unzip(listing->status);
    // Without a newline, find gives npos and substr takes the whole output, so a single
    // unterminated name still works.
    std::string first = listing->output.substr(0, listing->output.find('\n'));
    if (first.empty()) throw PopularityError::emptyList();
    auto member = capture({unzip.string(), "-p", archive.string(), literalPattern(first)}, maxBytes);
    if (!member) throw PopularityError::listTooLarge();
    if (member->status != 0) throw PopularityError::unzip(member->status);
    // The string is part of `member`, so it would be copied without the explicit move; the list
    // can be large.
    return std::move(member->output);
}

void PopularityUpdater::refresh() {
    // Declared before the temporary file and so destroyed after it: the refresh counts as running
    // until the download is removed.
    RunningMark mark(running_);
    TemporaryFile download;
    HTTPGet::Request request;
    request.url = source_.url;
    request.timeout = std::chrono::minutes(10);
    request.stallTimeout = std::chrono::seconds(60);
    request.maxBytes = source_.maxArchiveBytes;
    request.toFile = download.path;
    auto answer = HTTPGet::get(request, source_.network);
    if (auto* failure = std::get_if<HTTPGet::Failure>(&answer)) {
        if (failure->kind == HTTPGet::Failure::Kind::tooLarge) throw PopularityError::archiveTooLarge();
        throw PopularityError::download(failure->description);
    }
    const auto& response = std::get<HTTPGet::Response>(answer);
    if (response.status != 200) throw PopularityError::http(response.status);
    std::string contents =
        PopularityStore::compact(unzipFirstEntry(download.path, source_.unzip, source_.maxListBytes));
    // Input that is not "rank,domain" lines compacts to little or nothing, and must not replace a
    // good store. An entry such as "example.com", TAB, "1", LF takes 14 bytes, so 72 of them
    // (1,008 bytes) would pass.
    if (contents.size() <= 1000) throw PopularityError::emptyList();
    AtomicFile::write(store_.file, contents);
}

// False means either that the file is recent enough or that another refresh is running; the caller
// cannot tell which.
bool PopularityUpdater::refreshIfStale(std::chrono::seconds maxAge) {
    if (!store_.isStale(maxAge, std::chrono::system_clock::now())) return false;
    if (running()) return false;
    refresh();
    return true;
}

}  // namespace qg
