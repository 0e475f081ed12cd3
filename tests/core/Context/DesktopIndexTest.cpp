/*
 * Checks how a running process or a window is matched to its .desktop entry, and how the index of
 * entries is kept up to date. The matching tests build an index from files or from entries made in
 * place, then ask for the entry by process, app id or window class. The cache tests call current()
 * again and again while files change. They swap in hand-fired watchers to control when a change is
 * told, and a last test uses the system's own watcher and has to wait for it.
 */
#include "Context/DesktopIndex.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

using namespace qg;
using qgtest::TempDir;
using qgtest::writeFile;
namespace fs = std::filesystem;

namespace {
std::string entry(const std::string& exec, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=App\nExec=" + exec + "\n" + extra;
}
}  // namespace

TEST(DesktopIndex, ProgramSkipsEnv) {
    auto program = [](std::vector<std::string> exec) {
        return DesktopIndex::program({"id", "n", exec, {}, false, ""});
    };
    EXPECT_EQ(program({"firefox", "--new-window"}), "firefox");
    // The assignment, "-u" with its value X and "--chdir" with its value /tmp all belong to env,
    // so the program is the first word after them. When nothing follows, the result is empty.
    EXPECT_EQ(program({"env", "GDK_BACKEND=x11", "-u", "X", "--chdir", "/tmp", "/opt/tool/tool", "--flag"}),
              "/opt/tool/tool");
    EXPECT_EQ(program({"/usr/bin/env", "A=1"}), "");
}

TEST(DesktopIndex, FindsTheEntryOfAProcess) {
    TempDir dir;
    auto apps = dir / "apps";
    // The letters in front of the file names put the hidden entry first, so that the shown one
    // must win by the NoDisplay rule and not by its place in the folder.
    writeFile(apps / "a-hidden.desktop", entry("chromium %U", "NoDisplay=true\n"));
    writeFile(apps / "b-chromium.desktop", entry("/usr/bin/chromium %U"));
    writeFile(apps / "c-exact.desktop", entry("/usr/lib/chromium/chromium --class=x %U"));
    writeFile(apps / "d-shell.desktop", entry("sh -c \"true\""));
    writeFile(apps / "e-tool.desktop", entry("/opt/tool/tool.py"));
    auto entries = DesktopIndex::load({apps});

    // Gives the entry's id, or "-" when the index returns a null pointer.
    auto id = [&](ProcessInfo p) {
        const DesktopEntry* e = entries.entryForProcess(p);
        return e ? e->id : std::string("-");
    };
    // The program's own path beats a launcher script of the same name.
    EXPECT_EQ(id({1, 0, 0, "chromium", "/usr/lib/chromium/chromium", {"/usr/lib/chromium/chromium"}}), "c-exact");
    // A name alone: shown entries before NoDisplay ones.
    EXPECT_EQ(id({1, 0, 0, "chromium", "/opt/other/chromium", {"chromium"}}), "b-chromium");
    // A script is known by its own name, never by its interpreter's.
    EXPECT_EQ(id({1, 0, 0, "tool.py", "/usr/bin/python3.11", {"python3", "/opt/tool/tool.py"}}), "e-tool");
    // The interpreter would lead to d-shell, whose Exec starts sh. A script must not be taken for
    // that entry, so there is no match.
    EXPECT_EQ(id({1, 0, 0, "other.sh", "/usr/bin/dash", {"/bin/sh", "/opt/other.sh"}}), "-");
    EXPECT_EQ(id({1, 0, 0, "unknown", "/usr/bin/unknown", {"unknown"}}), "-");
}

TEST(DesktopIndex, FindsTheEntryAWaylandAppIDNames) {
    // The hidden Chromium entry stands before the shown one, so taking the first match by program
    // would give the wrong id.
    DesktopIndex entries({{"firefox-esr", "Firefox", {"/usr/lib/firefox-esr/firefox-esr", "%u"}, {}, false, ""},
                          {"chromium-hidden", "Chromium", {"chromium"}, {}, true, ""},
                          {"chromium", "Chromium", {"/usr/bin/chromium", "%U"}, {}, false, ""},
                          {"org.example.Mail", "Mail", {"mail-app"}, {}, false, ""}});
    struct Case {
        const char* appID;
        const char* id;  // "-": none
    };
    // Case is ignored and a closing ".desktop" is cut off, which leaves nothing to look up for
    // ".desktop" alone. The last part of an id is not enough here: "Mail" finds nothing, though
    // "MAIL-APP" matches through the program of the same entry.
    for (const auto& c : std::vector<Case>{{"firefox-esr", "firefox-esr"},
                                           {"org.example.Mail.desktop", "org.example.Mail"},
                                           {"Chromium", "chromium"},  // an XWayland window's class
                                           {"Firefox-esr", "firefox-esr"},
                                           {"MAIL-APP", "org.example.Mail"},  // by its program
                                           {"Mail", "-"},
                                           {".desktop", "-"},
                                           {"", "-"}}) {
        const DesktopEntry* entry = entries.entryForAppID(c.appID);
        EXPECT_EQ(entry ? entry->id : "-", c.id) << c.appID;
    }
}

// Several entries start one program: the window's class names the entry, then the Exec
// options the process was started with, then entries listed on this desktop.
TEST(DesktopIndex, ChoosesAmongTheEntriesOfOneProgram) {
    // The order matters: the settings entry, the foot server and three of the unfit viewers stand
    // before the entry that should win, so plain folder order would fail the cases.
    const std::pair<const char*, std::string> files[] = {
        {"org.xfce.mousepad-settings", entry("mousepad --preferences", "Name=Text Editor Settings\n")},
        {"org.xfce.mousepad", entry("mousepad %U")},
        {"foot-server", entry("foot --server")},
        {"foot", entry("foot")},
        {"a-viewer-kde", entry("viewer %U", "OnlyShowIn=KDE;\n")},
        {"b-viewer-hidden", entry("viewer %U", "NoDisplay=true\n")},
        {"c-viewer-notxfce", entry("viewer %U", "NotShowIn=GNOME;XFCE;\n")},
        {"d-viewer", entry("viewer %U")},
        {"e-viewer-classed", entry("viewer --new", "StartupWMClass=ViewerMain\nNoDisplay=true\n")},
    };
    std::vector<DesktopEntry> entries;
    for (const auto& [id, text] : files) entries.push_back(*DesktopEntry::parse(text, id, ""));
    // The current desktop is a list split at colons. XFCE is part of it, so OnlyShowIn=KDE and
    // NotShowIn=GNOME;XFCE both rule their entries out.
    const DesktopIndex index(std::move(entries), "ubuntu:XFCE");

    struct Case {
        std::vector<std::string> argv;
        WindowClass window;
        const char* id;
    };
    // With no window the options decide: "--preferences" leads to the settings entry, while a bare
    // name or a file name leads to the entry without options. For "viewer a.pdf" the first three
    // viewers are not listed on this desktop, which leaves d-viewer. An entry found by
    // StartupWMClass wins even though it is hidden.
    const Case cases[] = {
        {{"mousepad"}, {}, "org.xfce.mousepad"},
        {{"mousepad", "/tmp/notes.txt"}, {}, "org.xfce.mousepad"},
        {{"mousepad", "--preferences"}, {}, "org.xfce.mousepad-settings"},
        // GTK's application id, and WM_CLASS as the id's last part, name the entry.
        {{"mousepad", "--preferences"}, {"org.xfce.mousepad", "", ""}, "org.xfce.mousepad"},
        {{"mousepad"}, {"", "mousepad", "Mousepad"}, "org.xfce.mousepad"},
        {{"foot"}, {}, "foot"},
        {{"foot", "--server"}, {}, "foot-server"},
        // Entries not listed on this desktop come last; then folder order.
        {{"viewer", "a.pdf"}, {}, "d-viewer"},
        // StartupWMClass names its entry over every other reason.
        {{"viewer"}, {"", "viewer", "ViewerMain"}, "e-viewer-classed"},
    };
    for (const auto& c : cases) {
        ProcessInfo process{1, 0, 0, c.argv[0], "/usr/bin/" + c.argv[0], c.argv};
        const DesktopEntry* found = index.entryForProcess(process, c.window);
        EXPECT_EQ(found ? found->id : "-", c.id) << c.argv.back() << " " << c.window.applicationID;
    }
    // A window alone (Wayland): its app id, else the entry without options of its own.
    const std::pair<WindowClass, const char*> windows[] = {
        {{"org.xfce.mousepad", "", ""}, "org.xfce.mousepad"},
        {{"mousepad", "", ""}, "org.xfce.mousepad"},
        {{"foot", "", ""}, "foot"},
        {{"", "viewer", "ViewerMain"}, "e-viewer-classed"},
        {{"nothing", "", ""}, "-"},
    };
    // Here no argv can help, so the window's names have to do; a name that no entry knows gives a
    // null pointer, shown as "-".
    for (const auto& [window, id] : windows) {
        const DesktopEntry* found = index.entryForWindow(window);
        EXPECT_EQ(found ? found->id : "-", id) << window.applicationID << window.className;
    }
}

namespace {
// Watchers the test fires by hand, for the folders they were given.
struct HandWatchers {
    struct Watcher : DirectoryWatcher {
        std::vector<fs::path> folders;
        const std::vector<fs::path>& paths() const override { return folders; }
    };
    // Gains one list for each watcher made. The cache asks for a new watcher when it reads the
    // folders, so the size tells how often it has read them.
    std::vector<std::vector<fs::path>> given;
    std::vector<DirectoryWatcher::OnChange> callbacks;
    bool refuse = false;  // watchers that can watch nothing
    // The returned function keeps a pointer to this object, which must therefore outlive the
    // cache. The tests declare it before the cache, so it is destroyed after it.
    DirectoryWatcher::Factory factory() {
        return [this](const std::vector<fs::path>& folders, DirectoryWatcher::OnChange onChange) {
            given.push_back(folders);
            callbacks.push_back(std::move(onChange));
            auto watcher = std::make_unique<Watcher>();
            // A watcher that refuses reports no paths, which is how the cache learns that a folder
            // is not being watched.
            if (!refuse) watcher->folders = folders;
            return watcher;
        };
    }
    // Calls the newest callback, so the cache must have made a watcher first. The path is made
    // canonical to match the form in which the cache asks for its folders, and the folder must
    // exist for that.
    void fire(const fs::path& folder) { callbacks.back()(fs::canonical(folder)); }
};
}  // namespace

TEST(DesktopIndexCache, ReadsTheFoldersAgainOnlyWhenTheWatcherSaysSo) {
    TempDir dir;
    const fs::path apps = dir / "apps", missing = dir / "later/share/applications";
    writeFile(apps / "one.desktop", entry("/bin/one"));
    HandWatchers watchers;
    DesktopIndexCache cache({apps, missing}, watchers.factory());
    EXPECT_TRUE(cache.current().contains("one"));
    // The folder not there yet is watched through the nearest folder above it.
    ASSERT_EQ(watchers.given.size(), 1u);
    // Nothing of "later/share/applications" exists yet, so the nearest folder above it is the
    // TempDir itself.
    EXPECT_EQ(watchers.given[0], (std::vector<fs::path>{fs::canonical(apps), fs::canonical(dir.path)}));

    writeFile(apps / "two.desktop", entry("/bin/two"));
    // The file is already on disk, but no change was told, so the cache must answer from what it
    // read before.
    EXPECT_FALSE(cache.current().contains("two")) << "read again without a change told";
    watchers.fire(apps);
    EXPECT_TRUE(cache.current().contains("two"));
    EXPECT_EQ(watchers.given.size(), 2u);  // watched anew as it was read

    // Changes above the missing folder count only once a folder on its way is there.
    writeFile(dir / "unrelated.txt", "x");
    // No part of "later" exists at this moment, so the change is judged to be of no interest. The
    // next file is written after that, and the cache must still not see it although the path is
    // there when current() is asked.
    watchers.fire(dir.path);
    writeFile(missing / "three.desktop", entry("/bin/three"));
    EXPECT_TRUE(cache.current().contains("two"));
    EXPECT_FALSE(cache.current().contains("three"));
    EXPECT_EQ(watchers.given.size(), 2u);
    // Now the way to the folder exists, so the same signal leads to a new reading, after which the
    // folder itself is watched in place of the one above it.
    watchers.fire(dir.path);
    EXPECT_TRUE(cache.current().contains("three"));
    EXPECT_EQ(watchers.given.back(), (std::vector<fs::path>{fs::canonical(apps), fs::canonical(missing)}));
}

TEST(DesktopIndexCache, FoldersThatCannotBeWatchedAreAskedForTheirTimes) {
    TempDir dir;
    const fs::path apps = dir / "apps";
    writeFile(apps / "one.desktop", entry("/bin/one"));
    HandWatchers watchers;
    // With no folder watched, no callback will come, so the cache has to notice the new file from
    // the folder's modification time.
    watchers.refuse = true;
    DesktopIndexCache cache({apps}, watchers.factory());
    EXPECT_TRUE(cache.current().contains("one"));
    fs::last_write_time(apps, fs::last_write_time(apps) - std::chrono::seconds(10));
    writeFile(apps / "two.desktop", entry("/bin/two"));
    EXPECT_TRUE(cache.current().contains("two"));
}

TEST(DesktopIndexCache, SeesEntriesComeWithTheSystemWatcher) {
    TempDir dir;
    const fs::path apps = dir / "apps", missing = dir / "later/applications";
    writeFile(apps / "one.desktop", entry("/bin/one"));
    // Without a factory the cache takes its default watcher, whose news arrives some time after
    // the change; hence the waiting below.
    DesktopIndexCache cache({apps, missing});
    EXPECT_TRUE(cache.current().contains("one"));
    writeFile(apps / "two.desktop", entry("/bin/two"));
    EXPECT_TRUE(qgtest::waitUntil([&] { return cache.current().contains("two"); }));
    // A folder made later, with its folders above it, in steps.
    fs::create_directories(dir / "later");
    // The file is written again on each try. A single write could come before the watch has moved
    // down to the new folder and go unnoticed, while a later one still causes a change.
    EXPECT_TRUE(qgtest::waitUntil([&] {
        writeFile(missing / "three.desktop", entry("/bin/three"));
        return cache.current().contains("three");
    }));
    fs::remove(apps / "one.desktop");
    // A removed file must leave the index as well, not just new files enter it.
    EXPECT_TRUE(qgtest::waitUntil([&] { return !cache.current().contains("one"); }));
}
