/*
 * Checks how the program is made the default browser or mail app through xdg-settings and
 * xdg-mime, and how it finds out whether it already is. No real helper runs: FakeDesktop hands out
 * a runner that records each command line and works on a table of handlers in memory. The runner
 * refers back to its desktop, so a test can change handlers, covers or failing between calls and
 * see the same runner answer differently.
 */
#include "Setup/XdgDefaults.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using namespace qg;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

namespace {

const std::string ours = "quillgate.desktop";

// A desktop whose helpers keep one handler per link type. xdg-settings sets the types
// it `covers`; a helper named in `failing` fails with that error text.
struct FakeDesktop {
    // mailto has no entry at first, so looking it up through operator[] gives an empty handler.
    std::map<std::string, std::string> handlers{{"http", "firefox.desktop"}, {"https", "firefox.desktop"}};
    std::vector<std::string> covers{"http", "https"};
    std::map<std::string, std::string> failing;
    std::vector<std::string> runs;

    // The lambda captures this, so the runner must not be used after its FakeDesktop is gone or
    // has been moved.
    HelperRunner runner() {
        return [this](const std::vector<std::string>& a) {
            std::string line;
            for (const auto& part : a) line += (line.empty() ? "" : " ") + part;
            // Recorded before the failure check, so a failing command still shows up in runs.
            runs.push_back(line);
            // Failures are keyed by the helper and its first argument, such as "xdg-mime query",
            // so every command of that kind fails with status 2.
            if (auto f = failing.find(a[0] + " " + a[1]); f != failing.end())
                return HelperResult{true, 2, "", f->second};
            const bool web = a.size() > 2 && a[2] == "default-web-browser";
            if (a[0] == "xdg-settings" && a[1] == "get")
                return HelperResult{true, 0, (web ? handlers["http"] : handlers["mailto"]) + "\n", ""};
            if (a[0] == "xdg-settings" && a[1] == "set") {
                // Success is reported whatever covers holds. With an empty list nothing changes,
                // which leaves the work to the xdg-mime fallback.
                for (const auto& scheme : covers) handlers[scheme] = a.back();
                return HelperResult{true, 0, "", ""};
            }
            // "x-scheme-handler/" has 17 characters, so "x-scheme-handler/https" becomes the key
            // "https".
            if (a[0] == "xdg-mime" && a[1] == "query")
                return HelperResult{true, 0, handlers[a[3].substr(17)] + "\n", ""};
            if (a[0] == "xdg-mime" && a[1] == "default") {
                handlers[a[3].substr(17)] = a[2];
                return HelperResult{true, 0, "", ""};
            }
            return HelperResult{false, -1, "", "unknown helper"};
        };
    }
};

}  // namespace

TEST(XdgDefaultsTest, MakeDefaultBrowserSetsOnlyTheLinkTypesXdgSettingsLeftToAnotherProgram) {
    struct Case {
        const char* name;
        std::vector<std::string> covers;
        std::vector<std::string> mimeDefaults;  // the xdg-mime default runs, in order
    };
    const Case cases[] = {
        {"both types follow xdg-settings", {"http", "https"}, {}},
        {"only http followed", {"http"}, {"https"}},
        {"only https followed", {"https"}, {"http"}},
        {"neither followed", {}, {"http", "https"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        desktop.covers = c.covers;
        XdgDefaults::makeDefault(XdgDefaults::Role::browser, ours, desktop.runner());
        EXPECT_EQ(desktop.handlers["http"], ours);
        EXPECT_EQ(desktop.handlers["https"], ours);
        std::vector<std::string> defaults;
        // The text after the last slash is the link type, so "xdg-mime default quillgate.desktop
        // x-scheme-handler/http" is listed as "http".
        for (const auto& run : desktop.runs)
            if (run.rfind("xdg-mime default", 0) == 0) defaults.push_back(run.substr(run.rfind('/') + 1));
        EXPECT_EQ(defaults, c.mimeDefaults);
        EXPECT_EQ(desktop.runs.front(), "xdg-settings set default-web-browser quillgate.desktop");
    }
}

TEST(XdgDefaultsTest, MakeDefaultMailAppUsesTheMailtoHandler) {
    FakeDesktop desktop;
    // With nothing covered, the query still finds mailto without our entry, and so the xdg-mime
    // default run follows.
    desktop.covers = {};
    XdgDefaults::makeDefault(XdgDefaults::Role::mail, ours, desktop.runner());
    EXPECT_THAT(desktop.runs, ElementsAre("xdg-settings set default-url-scheme-handler mailto quillgate.desktop",
                                          "xdg-mime query default x-scheme-handler/mailto",
                                          "xdg-mime default quillgate.desktop x-scheme-handler/mailto"));
    EXPECT_TRUE(XdgDefaults::isDefault(XdgDefaults::Role::mail, ours, XdgDefaults::queryThrough(desktop.runner())));
    EXPECT_EQ(desktop.handlers["http"], "firefox.desktop");
}

TEST(XdgDefaultsTest, AFailingHelperStopsWithItsOwnErrorText) {
    FakeDesktop desktop;
    // The text ends in a newline, which the message of the exception leaves off.
    desktop.failing["xdg-settings set"] = "xdg-settings: file 'quillgate.desktop' does not exist\n";
    try {
        XdgDefaults::makeDefault(XdgDefaults::Role::browser, ours, desktop.runner());
        FAIL() << "no error";
    } catch (const IntegrationError& error) {
        EXPECT_STREQ(error.what(), "xdg-settings: file 'quillgate.desktop' does not exist");
    }
    EXPECT_EQ(desktop.runs.size(), 1u);  // nothing after the failure

    // Without words of its own, xdg-settings says a missing entry with its status alone.
    FakeDesktop uninstalled;
    // The fake still answers with status 2; only the text is empty, so the message has to be made
    // from the status and the entry's name.
    uninstalled.failing["xdg-settings set"] = "";
    EXPECT_THAT([&] { XdgDefaults::makeDefault(XdgDefaults::Role::browser, ours, uninstalled.runner()); },
                ThrowsMessage<IntegrationError>(HasSubstr("The desktop entry quillgate.desktop is gone")));

    FakeDesktop mime;
    // xdg-settings now succeeds without effect, so http is the first type to need xdg-mime, and
    // there it fails.
    mime.covers = {};
    mime.failing["xdg-mime default"] = "";
    // The inner catch checks the text and rethrows, so the test also fails when nothing is thrown.
    EXPECT_THROW(
        {
            try {
                XdgDefaults::makeDefault(XdgDefaults::Role::browser, ours, mime.runner());
            } catch (const IntegrationError& error) {
                EXPECT_STREQ(error.what(),
                             "\"xdg-mime default quillgate.desktop x-scheme-handler/http\" ended with status 2");
                throw;
            }
        },
        IntegrationError);
    EXPECT_THAT(mime.handlers["https"], "firefox.desktop");  // https is not tried after http failed
}

TEST(XdgDefaultsTest, IsDefaultOnlyWhenOurEntryHandlesEveryLinkTypeOfTheRole) {
    FakeDesktop desktop;
    // Made once for all the checks below: it asks the desktop anew on every call, so it sees the
    // changed handlers.
    const auto lookup = XdgDefaults::queryThrough(desktop.runner());
    EXPECT_FALSE(XdgDefaults::isDefault(XdgDefaults::Role::browser, ours, lookup));
    desktop.handlers["http"] = ours;
    EXPECT_FALSE(XdgDefaults::isDefault(XdgDefaults::Role::browser, ours, lookup));  // https still elsewhere
    desktop.handlers["https"] = ours;
    EXPECT_TRUE(XdgDefaults::isDefault(XdgDefaults::Role::browser, ours, lookup));
    // The whole name has to match; this one merely starts with ours.
    desktop.handlers["https"] = "quillgate.desktop.old";
    EXPECT_FALSE(XdgDefaults::isDefault(XdgDefaults::Role::browser, ours, lookup));
    desktop.handlers["https"] = ours;
    // Both handlers are ours again, so the false below can only come from the failing query.
    desktop.failing["xdg-mime query"] = "broken";
    EXPECT_FALSE(XdgDefaults::isDefault(XdgDefaults::Role::browser, ours, lookup));
    // A helper that cannot be run and a lookup without an answer both count as not being the
    // default, and neither throws.
    const HelperRunner missing = [](const std::vector<std::string>&) { return HelperResult{false, -1, "", "no"}; };
    EXPECT_FALSE(XdgDefaults::isDefault(XdgDefaults::Role::mail, ours, XdgDefaults::queryThrough(missing)));
    const DefaultAppLookup none = [](const std::string&) { return std::optional<std::string>(); };
    EXPECT_FALSE(XdgDefaults::isDefault(XdgDefaults::Role::mail, ours, none));
}
