#include "TestSupport.hpp"
#include "app/Platform/X11Clipboard.hpp"
#include "support/Files.hpp"
#include "support/HeadlessChromium.hpp"
#include "support/RequireTool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Xlib last: its macros clash with names of GoogleTest.
#include "XvfbServer.hpp"

#include <X11/Xatom.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

using namespace qg;
using Kind = ClipboardWatcher::Outcome::Kind;
using ::testing::Contains;
using ::testing::Not;

namespace {

// xclip on the test's X server: a copy stays to serve its text until another copy ends
// it; a paste goes into a file while the event loop runs, so that our own copy is
// answered meanwhile.
struct Xclip {
    std::string display;
    qgtest::TempDir dir{"qg-x11-clipboard"};
    std::vector<pid_t> started;

    ~Xclip() {
        for (pid_t pid : started) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::vector<std::string> env() const { return {"DISPLAY=" + display, "PATH=/usr/bin:/bin"}; }
    void copy(const std::string& text) {
        started.push_back(qgtest::spawnInOwnGroup(
            {"/bin/sh", "-c", "printf %s \"$1\" | xclip -selection clipboard", "sh", text}, env()));
    }
    std::string paste(const std::string& target = "UTF8_STRING") {
        const auto file = (dir.path / "pasted").string();
        const pid_t pid = qgtest::spawnInOwnGroup(
            {"/bin/sh", "-c", "xclip -o -selection clipboard -t \"$2\" > \"$1\"", "sh", file, target}, env());
        int status = 0;
        if (!qgtest::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return "(no answer)";
        }
        return qgtest::readFile(file);
    }
};

// A copy in two forms, as a browser or file manager makes it: plain text and a URI list,
// served from a connection of its own until another copy takes the clipboard.
struct TwoFormCopy {
    Display* display;
    ::Window window;
    std::string text, uris;
    std::atomic<bool> stop{false};
    std::thread server;

    TwoFormCopy(const std::string& name, std::string textForm, std::string uriForm)
        : display(XOpenDisplay(name.c_str())), text(std::move(textForm)), uris(std::move(uriForm)) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, atom("CLIPBOARD"), window, CurrentTime);
        XSync(display, False);
        server = std::thread([this] { serve(); });
    }
    ~TwoFormCopy() {
        stop = true;
        server.join();
        XCloseDisplay(display);
    }
    Atom atom(const char* name) { return XInternAtom(display, name, False); }
    void serve() {
        const Atom targets = atom("TARGETS"), utf8 = atom("UTF8_STRING"), uriList = atom("text/uri-list");
        while (!stop) {
            if (XPending(display) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionRequest) continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent reply{
                SelectionNotify,  0,           True, display, request.requestor, request.selection, request.target,
                request.property, request.time};
            if (request.target == targets) {
                const Atom offered[] = {targets, utf8, uriList};
                XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 3);
            } else if (request.target == utf8 || request.target == uriList) {
                const std::string& form = request.target == utf8 ? text : uris;
                XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(form.data()), static_cast<int>(form.size()));
            } else {
                reply.property = None;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
            XFlush(display);
        }
    }
};

}  // namespace

TEST(X11Clipboard, CleansACopyAndServesTheCleanedLinkUntilTheNextCopy) {
    for (const char* program : {qgtest::Xvfb::program, "xclip"}) QG_REQUIRE_TOOL(program);
    qgtest::Xvfb server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    Xclip xclip{server.display};
    const Atom clipboardAtom = XInternAtom(server.connection, "CLIPBOARD", False);
    // What was copied before watching began is never looked at.
    xclip.copy("https://example.org/before?utm_source=old");
    ASSERT_TRUE(qgtest::waitFor([&] { return XGetSelectionOwner(server.connection, clipboardAtom) != None; }));
    auto clipboard = X11Clipboard::open(server.display);
    ASSERT_NE(clipboard, nullptr);
    ClipboardWatcher watcher(*clipboard);
    auto copied = [&] { return qgtest::waitFor([&] { return clipboard->changeCount() != watcher.lastSeen(); }); };

    xclip.copy("https://example.org/page?utm_source=news&id=7");
    ASSERT_TRUE(copied());
    const auto types = clipboard->types();
    EXPECT_THAT(types, Contains("UTF8_STRING"));
    EXPECT_THAT(types, Not(Contains("TARGETS")));
    const auto outcome = watcher.check();
    EXPECT_EQ(outcome.kind, Kind::cleaned);
    EXPECT_EQ(outcome.removed, std::vector<std::string>{"utm_source"});
    // Our window now owns the clipboard and answers other programs with the cleaned link.
    EXPECT_EQ(xclip.paste(), "https://example.org/page?id=7");
    EXPECT_EQ(clipboard->readString(), "https://example.org/page?id=7");
    qgtest::waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(watcher.check().kind, Kind::unchanged);  // our own write is not looked at again

    // The next copy is read from its own owner again.
    xclip.copy("two words");
    ASSERT_TRUE(copied());
    EXPECT_EQ(clipboard->readString(), "two words");
    EXPECT_EQ(watcher.check().kind, Kind::noTracking);
    EXPECT_EQ(xclip.paste(), "two words");
}

TEST(X11Clipboard, KeepsTheUriListOfACleanedCopy) {
    for (const char* program : {qgtest::Xvfb::program, "xclip"}) QG_REQUIRE_TOOL(program);
    qgtest::Xvfb server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    Xclip xclip{server.display};
    auto clipboard = X11Clipboard::open(server.display);
    ASSERT_NE(clipboard, nullptr);
    ClipboardWatcher watcher(*clipboard);
    {
        TwoFormCopy copy(server.display, "https://example.org/doc?fbclid=abc&p=2",
                         "https://example.org/doc?fbclid=abc&p=2\r\n");
        ASSERT_TRUE(qgtest::waitFor([&] { return clipboard->changeCount() != watcher.lastSeen(); }));
        EXPECT_EQ(watcher.check().kind, Kind::cleaned);
    }
    // A program that pastes only URI lists (a file manager) still gets the link, cleaned.
    EXPECT_EQ(xclip.paste("text/uri-list"), "https://example.org/doc?p=2\r\n");
    EXPECT_EQ(xclip.paste(), "https://example.org/doc?p=2");
    EXPECT_THAT(clipboard->types(), Contains("text/uri-list"));
}
