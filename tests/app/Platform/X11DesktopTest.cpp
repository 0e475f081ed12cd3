#include "TestSupport.hpp"
#include "app/Platform/X11Desktop.hpp"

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
    void activate(Window w) {
        long id = static_cast<long>(w);
        XChangeProperty(d, root, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&id), 1);
        XSync(d, False);
    }
};

}  // namespace

TEST(X11Desktop, ReadsWindowsAndFollowsActivations) {
    EXPECT_EQ(X11Desktop::open(":9999"), nullptr);  // no server there: no desktop, no crash

    qgtest::Xvfb server;
    if (server.display.empty()) GTEST_SKIP() << "Xvfb is not available";
    FakeWindowManager wm(server.connection);
    auto desktop = X11Desktop::open(server.display);
    ASSERT_NE(desktop, nullptr);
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
    wm.activate(editor);
    ASSERT_TRUE(qgtest::waitFor([&] { return !activations.empty(); }));
    wm.activate(editor);  // the same window again is no new activation
    wm.activate(mail);
    ASSERT_TRUE(qgtest::waitFor([&] { return activations.size() >= 2; }));
    EXPECT_EQ(activations, (std::vector<pid_t>{200, 100}));
}
