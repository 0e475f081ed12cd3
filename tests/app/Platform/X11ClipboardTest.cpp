#include "TestSupport.hpp"
#include "app/Platform/X11Clipboard.hpp"
#include "support/Files.hpp"
#include "support/HeadlessChromium.hpp"
#include "support/RequireTool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Xlib last: its macros clash with names of GoogleTest.
#include "XvfbServer.hpp"

#include <signal.h>
#include <sys/wait.h>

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
    std::string paste() {
        const auto file = (dir.path / "pasted").string();
        const pid_t pid =
            qgtest::spawnInOwnGroup({"/bin/sh", "-c", "xclip -o -selection clipboard > \"$1\"", "sh", file}, env());
        int status = 0;
        if (!qgtest::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return "(no answer)";
        }
        return qgtest::readFile(file);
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
