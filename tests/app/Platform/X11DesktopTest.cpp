#include "OpenTabs/WindowAttribution.hpp"
#include "TestSupport.hpp"
#include "app/Platform/X11Desktop.hpp"
#include "support/Files.hpp"
#include "support/HeadlessChromium.hpp"
#include "support/RequireTool.hpp"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

// Xlib last: its macros clash with names of GoogleTest.
#include "XvfbServer.hpp"

#include <X11/Xatom.h>

using namespace qg;

namespace {

// Plays the window manager: publishes windows, their processes and titles.
struct FakeWindowManager {
    Display* d;
    Window root;
    explicit FakeWindowManager(Display* display) : d(display), root(DefaultRootWindow(d)) {}
    ~FakeWindowManager() { XCloseDisplay(d); }
    Atom atom(const char* name) { return XInternAtom(d, name, False); }
    Window window(long pid, const char* utf8Title, const char* legacyTitle = nullptr) {
        Window w = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
        XChangeProperty(d, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        if (utf8Title)
            XChangeProperty(d, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(utf8Title), static_cast<int>(strlen(utf8Title)));
        if (legacyTitle) XStoreName(d, w, legacyTitle);
        return w;
    }
    void stacking(std::vector<Window> bottomToTop) {
        std::vector<long> ids(bottomToTop.begin(), bottomToTop.end());
        XChangeProperty(d, root, atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(ids.data()), static_cast<int>(ids.size()));
        XSync(d, False);
    }
    void clients(std::vector<Window> windows) {
        std::vector<long> ids(windows.begin(), windows.end());
        XChangeProperty(d, root, atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(ids.data()), static_cast<int>(ids.size()));
        XSync(d, False);
    }
    // Whether a client (the desktop under test) follows the root window's properties: its
    // request comes over a connection of its own, and the server may not have it yet.
    bool propertiesFollowed() {
        XWindowAttributes attributes;
        return XGetWindowAttributes(d, root, &attributes) && (attributes.all_event_masks & PropertyChangeMask);
    }
    void activate(Window w) {
        long id = static_cast<long>(w);
        XChangeProperty(d, root, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&id), 1);
        XSync(d, False);
    }
};

// A program on the test's X server in a process group of its own, killed with it at the end.
struct Started {
    pid_t pid = -1;
    Started(std::vector<std::string> args, std::vector<std::string> env)
        : pid(qgtest::spawnInOwnGroup(std::move(args), std::move(env))) {}
    ~Started() {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Runs the event loop until `done` holds, letting it wait for events between tries as the
// program's loop does (`qgtest::waitFor` only takes what is there).
bool waitingInTheLoop(const std::function<bool()>& done) {
    return qgtest::waitFor([&] {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        return done();
    });
}

}  // namespace

TEST(X11Desktop, TitlesOfAProcesssWindows) {
    QG_REQUIRE_TOOL(qgtest::Xvfb::program);
    qgtest::Xvfb server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    FakeWindowManager wm(server.connection);
    auto desktop = X11Desktop::open(server.display);
    ASSERT_NE(desktop, nullptr);
    Window a = wm.window(100, "A - Chromium - Work");
    Window blank = wm.window(100, " ");
    Window other = wm.window(200, "Other");
    Window b = wm.window(100, nullptr, "B - Chromium");
    wm.window(100, "Not managed");
    wm.clients({a, blank, other, b});
    EXPECT_EQ(desktop->windowTitles(100), (std::vector<std::string>{"A - Chromium - Work", "B - Chromium"}));
    EXPECT_TRUE(desktop->windowTitles(999).empty());
    EXPECT_TRUE(desktop->windowTitles(0).empty());
}

// A real browser's window titles as a window manager publishes them.
TEST(X11Desktop, TitlesOfARealChromium) {
    for (const char* program : {qgtest::HeadlessChromium::program, "/usr/bin/openbox", qgtest::Xvfb::program})
        QG_REQUIRE_TOOL(program);
    qgtest::Xvfb server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    qgtest::TempDir home("qg-x11-chromium");
    const std::vector<std::string> env{"DISPLAY=" + server.display, "HOME=" + home.path.string(), "PATH=/usr/bin:/bin",
                                       "XDG_DATA_DIRS=/usr/share"};
    Started wm({"/usr/bin/openbox", "--sm-disable"}, env);
    auto desktop = X11Desktop::open(server.display);
    ASSERT_NE(desktop, nullptr);
    // openbox also manages windows that were mapped before it was ready.
    Started browser(
        {"/usr/bin/chromium", "--no-sandbox", "--disable-gpu", "--no-first-run", "--ozone-platform=x11",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + (home.path / "data").string(), "data:text/html,<title>Quarterly Report</title>body"},
        env);
    ASSERT_GT(browser.pid, 0);
    std::vector<std::string> titles;
    ASSERT_TRUE(qgtest::waitFor([&] {
        titles = desktop->windowTitles(browser.pid);
        return titles.size() == 1 && titles.front().starts_with("Quarterly Report");
    })) << (titles.empty() ? "no titled window" : titles.front());
    auto names = WindowAttribution::appNames("org.chromium.Chromium");
    ASSERT_TRUE(names);
    EXPECT_EQ(WindowAttribution::split(titles.front(), *names, true),
              (WindowAttribution::Split{"Quarterly Report", std::nullopt}));
}

TEST(X11Desktop, ReadsWindowsAndFollowsActivations) {
    // No server there: no desktop, no crash, whether connected here or on a thread.
    EXPECT_EQ(X11Desktop::open(":9999"), nullptr);
    EXPECT_EQ(X11Desktop::Opening(":9999").take(), nullptr);

    QG_REQUIRE_TOOL(qgtest::Xvfb::program);
    qgtest::Xvfb server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    { X11Desktop::Opening unused(server.display); }  // never taken: its connection just closes
    FakeWindowManager wm(server.connection);
    // Connected on a thread, then read and watched from this one.
    X11Desktop::Opening opening(server.display);
    auto desktop = opening.take();
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(opening.take(), nullptr);             // taken once
    EXPECT_EQ(desktop->activePid(), std::nullopt);  // no active window published yet

    Window blank = wm.window(100, "  \t\n ");
    Window mail = wm.window(100, "  Inbox — Mail \n");
    Window older = wm.window(100, "Older");
    Window editor = wm.window(200, nullptr, "Legacy title");
    Window untitled = wm.window(300, nullptr);
    wm.stacking({older, editor, mail, untitled, blank});
    wm.activate(blank);

    EXPECT_EQ(desktop->activePid(), 100);
    // The active window is blank, so the topmost titled window of the process counts.
    EXPECT_EQ(desktop->frontTitle(100), "Inbox — Mail");
    EXPECT_EQ(desktop->frontTitle(200), "Legacy title");
    EXPECT_EQ(desktop->frontTitle(300), std::nullopt);
    EXPECT_EQ(desktop->frontTitle(0), std::nullopt);
    EXPECT_EQ(desktop->frontTitle(999), std::nullopt);

    std::vector<pid_t> activations;
    QObject::connect(desktop.get(), &X11Desktop::activated, [&](pid_t pid) { activations.push_back(pid); });
    desktop->watchActivations();
    ASSERT_TRUE(qgtest::waitFor([&] { return wm.propertiesFollowed(); }));
    wm.activate(editor);
    ASSERT_TRUE(qgtest::waitFor([&] { return !activations.empty(); }));
    wm.activate(editor);  // the same window again is no new activation
    wm.activate(mail);
    ASSERT_TRUE(qgtest::waitFor([&] { return activations.size() >= 2; }));
    EXPECT_EQ(activations, (std::vector<pid_t>{200, 100}));

    // The server's notice came before the answer to a query, which read both: the
    // activation is still reported before the loop waits again.
    wm.activate(editor);
    EXPECT_EQ(desktop->activePid(), 200);
    EXPECT_TRUE(waitingInTheLoop([&] { return activations.size() >= 3; }));
    EXPECT_EQ(activations, (std::vector<pid_t>{200, 100, 200}));

    // Right after the keys are read, the active window is the one named by the last change
    // before their answer; a removed property is no active window.
    wm.activate(mail);
    desktop->modifierKeys();
    EXPECT_EQ(activations, (std::vector<pid_t>{200, 100, 200, 100}));  // taken in with the answer
    EXPECT_EQ(desktop->activePid(), 100);
    XDeleteProperty(wm.d, wm.root, wm.atom("_NET_ACTIVE_WINDOW"));
    XSync(wm.d, False);
    desktop->modifierKeys();
    EXPECT_EQ(desktop->activeWindow(), std::nullopt);
    // Any later question goes to the server: a change not yet taken in counts.
    wm.activate(editor);
    EXPECT_EQ(desktop->activePid(), 200);
    wm.activate(mail);
    desktop->modifierKeys();
    EXPECT_EQ(desktop->activePid(), 100);
}

// The keys held on the server, as its keyboard mapping places them, also after the mapping changes.
TEST(X11Desktop, ModifierKeysAsTheKeyboardMappingPlacesThem) {
    for (const char* program : {qgtest::Xvfb::program, "/usr/bin/xdotool", "/usr/bin/xmodmap"})
        QG_REQUIRE_TOOL(program);
    qgtest::Xvfb server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    auto desktop = X11Desktop::open(server.display);
    ASSERT_NE(desktop, nullptr);
    auto run = [&](std::vector<std::string> args) {
        const pid_t pid = qgtest::spawnInOwnGroup(std::move(args), {"DISPLAY=" + server.display, "PATH=/usr/bin:/bin"});
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_TRUE(desktop->modifierKeys().isEmpty());
    const struct {
        const char* key;
        ModifierKeys keys;
    } cases[] = {{"shift", ModifierKeys::shift()},
                 {"ctrl", ModifierKeys::control()},
                 {"alt", ModifierKeys::option()},
                 {"super", ModifierKeys::command()}};
    for (const auto& held : cases) {
        ASSERT_TRUE(run({"/usr/bin/xdotool", "keydown", held.key}));
        EXPECT_EQ(desktop->modifierKeys(), held.keys) << held.key;
        ASSERT_TRUE(run({"/usr/bin/xdotool", "keyup", held.key}));
    }
    ASSERT_TRUE(run({"/usr/bin/xdotool", "keydown", "shift", "super"}));
    EXPECT_EQ(desktop->modifierKeys(), ModifierKeys::shift() | ModifierKeys::command());
    ASSERT_TRUE(run({"/usr/bin/xdotool", "keyup", "shift", "super"}));

    // Super moved from Mod4 to Mod3 while connected: read again once the server says so.
    desktop->watchActivationRequests();  // its events are now read as they come
    ASSERT_TRUE(run({"/usr/bin/xmodmap", "-e", "clear mod4", "-e", "add mod3 = Super_L"}));
    ASSERT_TRUE(run({"/usr/bin/xdotool", "keydown", "super"}));
    EXPECT_TRUE(waitingInTheLoop([&] { return desktop->modifierKeys() == ModifierKeys::command(); }))
        << desktop->modifierKeys().rawValue;
    ASSERT_TRUE(run({"/usr/bin/xdotool", "keyup", "super"}));
}
