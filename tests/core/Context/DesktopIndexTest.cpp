#include "Context/DesktopIndex.hpp"
#include "Context/SenderIdentity.hpp"
#include "Context/StartupID.hpp"
#include "Model/AppIdentity.hpp"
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
    EXPECT_EQ(program({"env", "GDK_BACKEND=x11", "-u", "X", "--chdir", "/tmp", "/opt/tool/tool", "--flag"}),
              "/opt/tool/tool");
    EXPECT_EQ(program({"/usr/bin/env", "A=1"}), "");
}

TEST(DesktopIndex, FindsTheEntryOfAProcess) {
    TempDir dir;
    auto apps = dir / "apps";
    writeFile(apps / "a-hidden.desktop", entry("chromium %U", "NoDisplay=true\n"));
    writeFile(apps / "b-chromium.desktop", entry("/usr/bin/chromium %U"));
    writeFile(apps / "c-exact.desktop", entry("/usr/lib/chromium/chromium --class=x %U"));
    writeFile(apps / "d-shell.desktop", entry("sh -c \"true\""));
    writeFile(apps / "e-tool.desktop", entry("/opt/tool/tool.py"));
    auto entries = DesktopIndex::load({apps});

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
    EXPECT_EQ(id({1, 0, 0, "other.sh", "/usr/bin/dash", {"/bin/sh", "/opt/other.sh"}}), "-");
    EXPECT_EQ(id({1, 0, 0, "unknown", "/usr/bin/unknown", {"unknown"}}), "-");
}

TEST(DesktopIndex, FindsTheEntryAWaylandAppIDNames) {
    DesktopIndex entries({{"firefox-esr", "Firefox", {"/usr/lib/firefox-esr/firefox-esr", "%u"}, {}, false, ""},
                          {"chromium-hidden", "Chromium", {"chromium"}, {}, true, ""},
                          {"chromium", "Chromium", {"/usr/bin/chromium", "%U"}, {}, false, ""},
                          {"org.example.Mail", "Mail", {"mail-app"}, {}, false, ""}});
    struct Case {
        const char* appID;
        const char* id;  // "-": none
    };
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

TEST(SenderIdentity, HelpersAreJudgedByTheirProgram) {
    struct Case {
        ProcessInfo process;
        bool helper;
    };
    const Case cases[] = {
        {{1, 0, 0, "xdg-open", "/usr/bin/dash", {"/bin/sh", "/usr/bin/xdg-open", "https://x"}}, true},
        {{1, 0, 0, "gio-launch-desk", "/usr/libexec/gio-launch-desktop", {"/usr/libexec/gio-launch-desktop"}}, true},
        {{1, 0, 0, "sh", "/usr/bin/dash", {"sh", "-c", "quillgate https://x"}}, true},
        {{1, 0, 0, "bash", "/usr/bin/bash", {"bash"}}, true},
        {{1, 0, 0, "fakeapp", "/usr/bin/dash", {"/bin/sh", "/opt/fakeapp"}}, false},
        {{1, 0, 0, "firefox-esr", "/usr/lib/firefox-esr/firefox-esr", {"/usr/lib/firefox-esr/firefox-esr"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(SenderIdentity::passesLinksOn(c.process), c.helper) << c.process.comm;
    // Our own entries stand for our own identifiers, and back.
    const std::pair<std::string, std::string> identities[] = {{"quillgate", "com.k7w.quillgate"},
                                                              {"quillgate-share", "com.k7w.quillgate.share"},
                                                              {"org.gnome.Terminal", "org.gnome.Terminal"}};
    for (const auto& [desktopID, bundleID] : identities) {
        EXPECT_EQ(AppIdentity::fromDesktopID(desktopID), bundleID);
        EXPECT_EQ(AppIdentity::toDesktopID(bundleID), desktopID);
    }
}

// A real chain of processes: fakeapp (a script with a desktop entry) runs a helper
// named xdg-open, which runs a long sleep. Walking up from the helper finds fakeapp.
TEST(SenderIdentity, WalksUpPastHelpersToTheApplication) {
    TempDir dir;
    auto bin = dir / "bin";
    writeFile(bin / "xdg-open", "#!/bin/sh\necho $$ > \"$1\"\nsleep 30\n", true);
    writeFile(bin / "fakeapp", "#!/bin/sh\n\"$(dirname \"$0\")/xdg-open\" \"$1\"\n", true);
    writeFile(bin / "anonymous", "#!/bin/sh\n\"$(dirname \"$0\")/xdg-open\" \"$1\"\n", true);
    writeFile(dir / "apps" / "fakeapp.desktop", entry((bin / "fakeapp").string() + " %U"));
    auto entries = DesktopIndex::load({dir / "apps"});

    for (const std::string program : {"fakeapp", "anonymous"}) {
        auto pidFile = dir / (program + ".pid");
        pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);  // one group, ended as a whole below
            execl((bin / program).c_str(), program.c_str(), pidFile.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(qgtest::waitUntil([&] { return !qgtest::readFile(pidFile).empty(); }));
        pid_t helper = std::stoi(qgtest::readFile(pidFile));

        Sender sender = SenderIdentity::identify(helper, entries);
        EXPECT_EQ(sender.pid, child) << program;
        if (program == "fakeapp")
            EXPECT_EQ(sender.bundleID, "fakeapp");
        else
            EXPECT_EQ(sender.bundleID, std::nullopt);

        kill(-child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(SenderIdentity::identify(0, entries).pid, 0);
}

// Several entries start one program: the window's class names the entry, then the Exec
// options the process was started with, then entries listed on this desktop.
TEST(DesktopIndex, ChoosesAmongTheEntriesOfOneProgram) {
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
    const DesktopIndex index(std::move(entries), "ubuntu:XFCE");

    struct Case {
        std::vector<std::string> argv;
        WindowClass window;
        const char* id;
    };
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
    for (const auto& [window, id] : windows) {
        const DesktopEntry* found = index.entryForWindow(window);
        EXPECT_EQ(found ? found->id : "-", id) << window.applicationID << window.className;
    }
}

TEST(StartupID, NamesTheLaunchingProcessOfThisHost) {
    struct Case {
        const char* id;
        pid_t pid;  // 0: none
        const char* program;
        const char* launched;
        std::optional<double> launchedAt;
    };
    const Case cases[] = {
        {"evince-4211-box-quillgate-3_TIME1203", 4211, "evince", "quillgate", std::nullopt},
        // Program names and host names with dashes; the host may appear in the program's name.
        {"gnome-text-editor-77-box-quillgate.desktop-0_TIME5", 77, "gnome-text-editor", "quillgate.desktop",
         std::nullopt},
        {"x-box-9-box-quillgate-1_TIME0", 9, "x-box", "quillgate", std::nullopt},
        {"evince-4211-box-quillgate-3", 4211, "evince", "quillgate", std::nullopt},
        // GIO names the launched program by the path its entry runs.
        {"-c-18731-box-/opt/my-tools/quillgate-0_TIME0", 18731, "-c", "/opt/my-tools/quillgate", std::nullopt},
        {"box;1700000000;250000;4211_TIME99", 4211, "", "", 1700000000.25},
        // Another host's id, a Wayland token and damaged ids name nobody.
        {"evince-4211-otherhost-quillgate-3_TIME1203", 0, "", "", std::nullopt},
        {"otherhost;1700000000;1;4211_TIME1", 0, "", "", std::nullopt},
        {"3f8b8c2a-90bd-4c8e-a1b5-box-x", 0, "", "", std::nullopt},
        {"-4211-box-quillgate-0", 0, "", "", std::nullopt},
        {"evince-1-box-quillgate-0", 0, "", "", std::nullopt},
        {"evince-99999999999-box-q-0", 0, "", "", std::nullopt},
        {"box;1;2", 0, "", "", std::nullopt},
        {"", 0, "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto launcher = StartupID::parse(c.id, "box");
        if (c.pid == 0) {
            EXPECT_EQ(launcher, std::nullopt) << c.id;
        } else {
            EXPECT_EQ(launcher, (StartupLauncher{c.pid, c.program, c.launched, c.launchedAt})) << c.id;
        }
    }
    EXPECT_EQ(StartupID::parse("evince-4211--quillgate-0", ""), std::nullopt);
}

// GIO starts the handler through a double fork: no ancestor of the handing process is
// the program that clicked, and its startup id names that program instead.
TEST(SenderIdentity, ALaunchWithoutAKnownAncestorIsNamedByItsStartupID) {
    TempDir dir;
    auto bin = dir / "bin";
    writeFile(bin / "fakeapp", "#!/bin/sh\nsleep 30\n", true);
    writeFile(dir / "apps" / "fakeapp.desktop", entry((bin / "fakeapp").string() + " %U"));
    writeFile(dir / "apps" / "fakeapp-settings.desktop", entry((bin / "fakeapp").string() + " --settings"));
    auto entries = DesktopIndex::load({dir / "apps"});

    auto start = [](std::vector<std::string> argv) {
        pid_t child = fork();
        if (child == 0) {
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        return child;
    };
    const pid_t launcher = start({(bin / "fakeapp").string()});
    ASSERT_TRUE(qgtest::waitUntil([&] {
        auto process = ProcessTree::read(launcher);
        return process && process->program() == "fakeapp";
    }));
    // The handing process is an orphan, as GIO leaves it: its parent ends at once.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t parent = fork();
    if (parent == 0) {
        const pid_t child = fork();
        if (child == 0) {
            execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        (void)!::write(fds[1], &child, sizeof child);
        _exit(0);
    }
    pid_t later = 0;
    ASSERT_EQ(::read(fds[0], &later, sizeof later), static_cast<ssize_t>(sizeof later));
    ::close(fds[0]);
    ::close(fds[1]);
    waitpid(parent, nullptr, 0);
    ASSERT_TRUE(qgtest::waitUntil([&] {
        auto process = ProcessTree::read(later);
        return process && process->parent != parent && process->program() == "sleep";
    }));
    auto handing = ProcessTree::read(later);
    ASSERT_TRUE(handing);

    const std::string pid = std::to_string(launcher);
    const std::string id = "fakeapp-" + pid + "-box-/bin/sleep-0_TIME1";
    const double started = ProcessTree::startedAt(handing->startTicks).value_or(0);
    const std::string now = std::to_string(static_cast<long long>(started));
    for (const auto& made : {id, "box;" + now + ";0;" + pid + "_TIME1"}) {
        Sender named = SenderIdentity::identifyLaunch(*handing, made, entries, "box");
        EXPECT_EQ(named.pid, launcher) << made;
        EXPECT_EQ(named.bundleID, "fakeapp") << made;
        EXPECT_EQ(named.foundBy, SenderClue::startupID) << made;
    }
    // Not for an id of another host, nor for a launcher that started after the handing
    // process (its id was reused), nor for an id passed down from an older launch (one of
    // another program, or made long before): then only the start of the handing process
    // is told.
    ProcessInfo earlier = *handing;
    earlier.startTicks = 0;
    const std::string old = std::to_string(static_cast<long long>(started) - 3600);
    struct Stale {
        const char* why;
        ProcessInfo process;
        std::string id, host;
    };
    const Stale stale[] = {
        {"another host", *handing, id, "otherhost"},
        {"a reused id", earlier, id, "box"},
        {"another program's launch", *handing, "fakeapp-" + pid + "-box-/usr/bin/xterm-0_TIME1", "box"},
        {"an hour old", *handing, "box;" + old + ";0;" + pid + "_TIME1", "box"},
    };
    for (const auto& c : stale) {
        Sender unnamed = SenderIdentity::identifyLaunch(c.process, c.id, entries, c.host);
        EXPECT_EQ(unnamed.bundleID, std::nullopt) << c.why;
        EXPECT_NE(unnamed.foundBy, SenderClue::startupID) << c.why;
        EXPECT_TRUE(unnamed.launchedAt) << c.why;
    }
    // A program without an entry (this test) started the handing process: it sent the
    // link itself, and the id is not read.
    const pid_t child = start({"/bin/sleep", "30"});
    ASSERT_TRUE(qgtest::waitUntil([&] { return ProcessTree::shortName(child) == "sleep"; }));
    Sender direct = SenderIdentity::identifyLaunch(*ProcessTree::read(child), id, entries, "box");
    EXPECT_EQ(direct.pid, getpid());
    EXPECT_NE(direct.foundBy, SenderClue::startupID);
    EXPECT_FALSE(direct.launchedAt);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    kill(later, SIGKILL);  // init's child now
    kill(launcher, SIGKILL);
    waitpid(launcher, nullptr, 0);
}

namespace {
// Watchers the test fires by hand, for the folders they were given.
struct HandWatchers {
    struct Watcher : DirectoryWatcher {
        std::vector<fs::path> folders;
        const std::vector<fs::path>& paths() const override { return folders; }
    };
    std::vector<std::vector<fs::path>> given;
    std::vector<DirectoryWatcher::OnChange> callbacks;
    bool refuse = false;  // watchers that can watch nothing
    DirectoryWatcher::Factory factory() {
        return [this](const std::vector<fs::path>& folders, DirectoryWatcher::OnChange onChange) {
            given.push_back(folders);
            callbacks.push_back(std::move(onChange));
            auto watcher = std::make_unique<Watcher>();
            if (!refuse) watcher->folders = folders;
            return watcher;
        };
    }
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
    EXPECT_EQ(watchers.given[0], (std::vector<fs::path>{fs::canonical(apps), fs::canonical(dir.path)}));

    writeFile(apps / "two.desktop", entry("/bin/two"));
    EXPECT_FALSE(cache.current().contains("two")) << "read again without a change told";
    watchers.fire(apps);
    EXPECT_TRUE(cache.current().contains("two"));
    EXPECT_EQ(watchers.given.size(), 2u);  // watched anew as it was read

    // Changes above the missing folder count only once a folder on its way is there.
    writeFile(dir / "unrelated.txt", "x");
    watchers.fire(dir.path);
    writeFile(missing / "three.desktop", entry("/bin/three"));
    EXPECT_TRUE(cache.current().contains("two"));
    EXPECT_FALSE(cache.current().contains("three"));
    EXPECT_EQ(watchers.given.size(), 2u);
    watchers.fire(dir.path);
    EXPECT_TRUE(cache.current().contains("three"));
    EXPECT_EQ(watchers.given.back(), (std::vector<fs::path>{fs::canonical(apps), fs::canonical(missing)}));
}

TEST(DesktopIndexCache, FoldersThatCannotBeWatchedAreAskedForTheirTimes) {
    TempDir dir;
    const fs::path apps = dir / "apps";
    writeFile(apps / "one.desktop", entry("/bin/one"));
    HandWatchers watchers;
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
    DesktopIndexCache cache({apps, missing});
    EXPECT_TRUE(cache.current().contains("one"));
    writeFile(apps / "two.desktop", entry("/bin/two"));
    EXPECT_TRUE(qgtest::waitUntil([&] { return cache.current().contains("two"); }));
    // A folder made later, with its folders above it, in steps.
    fs::create_directories(dir / "later");
    EXPECT_TRUE(qgtest::waitUntil([&] {
        writeFile(missing / "three.desktop", entry("/bin/three"));
        return cache.current().contains("three");
    }));
    fs::remove(apps / "one.desktop");
    EXPECT_TRUE(qgtest::waitUntil([&] { return !cache.current().contains("one"); }));
}
