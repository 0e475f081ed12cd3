#include "Context/DesktopIndex.hpp"
#include "Context/SenderIdentity.hpp"
#include "Model/AppIdentity.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

using namespace qg;
using qgtest::TempDir;
using qgtest::writeFile;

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
    for (const auto& c : cases) EXPECT_EQ(SenderIdentity::isLauncherHelper(c.process), c.helper) << c.process.comm;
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
