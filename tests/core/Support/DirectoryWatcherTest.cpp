#include "Support/DirectoryWatcher.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace qg;
namespace fs = std::filesystem;

namespace {

// The folders a watcher of settings.json reported, in order.
struct Reports {
    std::mutex mutex;
    std::vector<fs::path> folders;
    void add(const fs::path& folder) {
        std::lock_guard lock(mutex);
        folders.push_back(folder);
    }
    size_t count(const fs::path& folder) {
        std::lock_guard lock(mutex);
        return size_t(std::count(folders.begin(), folders.end(), folder));
    }
};

void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::trunc) << text; }

}  // namespace

// A watcher of documents wakes for the documents it names, however they are written, and
// not for the other files of their folder (a log appended to, files written and renamed).
// Events of one watcher come in order: a report of the second folder, waited for, follows
// any report the first folder's changes before it would have made.
TEST(DirectoryWatcher, DocumentsWakeItAndTheOtherFilesOfTheirFolderDoNot) {
    qgtest::TempDir root;
    const fs::path a = fs::canonical(root.path), b = a / "b";
    fs::create_directories(b);
    Reports reports;
    auto watcher =
        DirectoryWatcher::documents({a, b}, {"settings.json"}, [&](const fs::path& folder) { reports.add(folder); });
    ASSERT_EQ(watcher->paths(), (std::vector<fs::path>{a, b}));
    size_t marks = 0;
    auto mark = [&] {
        writeFile(b / "settings.json", "{}");
        ++marks;
        ASSERT_TRUE(qgtest::waitUntil([&] { return reports.count(b) >= marks; }));
    };

    const int log = ::open((a / "log.json").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(log, 0);
    ASSERT_EQ(::write(log, "{}\n", 3), 3);
    writeFile(a / ".log.json.tmp", "[]");
    fs::rename(a / ".log.json.tmp", a / "log.json");
    writeFile(a / "inbox.json", "");
    fs::remove(a / "inbox.json");
    ASSERT_EQ(::write(log, "{}\n", 3), 3);  // still open, to a file no longer at the name
    ::close(log);
    // Read alone, those make the watcher pause: the document written meanwhile is still reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    mark();
    EXPECT_EQ(reports.count(a), 0u);

    struct Edit {
        const char* how;
        std::function<void()> make;
    };
    const std::vector<Edit> edits{
        {"created", [&] { writeFile(a / "settings.json", "{}"); }},
        {"written in place", [&] { writeFile(a / "settings.json", R"({"a": 1})"); }},
        {"renamed over",
         [&] {
             writeFile(a / "settings.json.new", "{}");
             fs::rename(a / "settings.json.new", a / "settings.json");
         }},
        {"removed", [&] { fs::remove(a / "settings.json"); }},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.how);
        const size_t before = reports.count(a);
        edit.make();
        mark();
        EXPECT_GT(reports.count(a), before);
    }
}
