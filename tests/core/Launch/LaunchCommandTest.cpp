/*
 * Turns routes, links and options into launch plans and compares each result with a complete
 * expected value, so a wrong argument, order or warning fails. The first tests use the macOS
 * catalog and expect refusals, which planError converts from exceptions into comparable values.
 * The Linux tests build their own catalog from desktop entries, add profiles to it by hand, and
 * then plan against it with and without a link. Plans are only compared here, not handed to a
 * launcher.
 */
#include "Catalog/BrowserCatalog.hpp"
#include "Catalog/DesktopEntry.hpp"
#include "Launch/LaunchCommand.hpp"
#include "core/Launch/LaunchCommandFixtures.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace qg;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace launchtest;

namespace {

// The plan itself is dropped: an empty result means planning went through. Only LaunchError is
// caught, so an exception of another type still fails the test that called this.
std::optional<LaunchError> planError(const RouteTarget& route, const URL& url, const OpenOptions& options = newTab) {
    try {
        LaunchCommand::plan(route, url, macCatalog(), options);
    } catch (const LaunchError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace

TEST(LaunchCommand, UnknownBrowsersAndProfiles) {
    EXPECT_EQ(planError(RouteTarget::open(target("org.example.gone")), theLink),
              LaunchError::unknownBrowser("org.example.gone"));
    // Profile ids are matched with their case: the same browser has a profile "Default", yet
    // "default" is unknown.
    auto error = planError(RouteTarget::open(target("com.google.Chrome", "default")), theLink);
    EXPECT_EQ(error, LaunchError::unknownProfile("com.google.Chrome", "default"));
    // EXPECT_EQ lets the test go on after a mismatch, so the optional is checked before it is
    // dereferenced.
    if (error) {
        EXPECT_STREQ(error->what(), "unknown profile default for com.google.Chrome");
    }
    // Planning without a link looks the browser up too and fails the same way.
    EXPECT_THROW(LaunchCommand::planWithoutURL(target("x"), macCatalog(), newTab), LaunchError);
    // Containers play no part in the lookup.
    EXPECT_NO_THROW(LaunchCommand::resolve(target("org.mozilla.firefox", "work", "no-such-container"), macCatalog()));
}

TEST(LaunchCommand, NothingThatReadsAsAnOptionIsPassedAsLinkOrApplication) {
    // URL::parse accepts this text, so parsing does not keep options out; the refusal has to come
    // from planning. The variable also has to outlive the table, which holds references to it.
    const URL option = *URL::parse("--new-window");
    struct Case {
        RouteTarget route;
        const URL& url;
        OpenOptions options;
        const char* refused;
    };
    // The rows cover each place where outside text becomes an argument: the link for a browser or
    // an application, the application id, and the link carried by the route. In the last row
    // theLink is harmless and "-P" is still refused, because the carried link is the one that
    // would be opened.
    const Case cases[] = {
        {RouteTarget::open(target("com.google.Chrome")), option, newTab, "--new-window"},
        {RouteTarget::open(target("com.apple.Safari")), option, currentTab, "--new-window"},
        {RouteTarget::openInApp("us.zoom.xos"), option, newTab, "--new-window"},
        {RouteTarget::openInApp("-a"), theLink, newTab, "-a"},
        {RouteTarget::openLink(*URL::parse("-P"), "us.zoom.xos"), theLink, newTab, "-P"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        EXPECT_EQ(planError(c.route, c.url, c.options), LaunchError::unsafeArgument(c.refused));
    }
}

TEST(CurrentTab, NeverAvailableHere) {
    using Reason = CurrentTabSupport::Reason;
    const auto catalog = macCatalog();
    // Passing true for the profile windows changes nothing for Safari here. A private target gets
    // its own reason, which matters to plan: a private current-tab request carries no current-tab
    // warning, while an ordinary one does.
    EXPECT_EQ(LaunchCommand::currentTabSupport(target("com.apple.Safari"), catalog, true),
              CurrentTabSupport::unavailable(Reason::notScriptable));
    EXPECT_EQ(LaunchCommand::currentTabSupport(target("com.brave.Browser", {}, {}, true), catalog, true),
              CurrentTabSupport::unavailable(Reason::privateWindow));
}

namespace {

// The id also forms the path, so "reader" becomes /apps/reader.desktop, and it names the entry if
// parsing fails.
DesktopEntry entry(const std::string& id, const std::string& text) {
    auto parsed = DesktopEntry::parse(text, id, "/apps/" + id + ".desktop");
    EXPECT_TRUE(parsed) << id;
    return *parsed;
}

// Discovered from real desktop entries (Debian's chromium and firefox-esr, a
// Flathub Firefox line, an unknown reader), profiles added by hand.
BrowserCatalog linuxCatalog() {
    const auto apps = std::filesystem::path(QG_FIXTURES) / "Catalog" / "applications";
    // Field codes and forwarding marks belong to the desktop entry format and must not reach the
    // program. From the flatpak line, "--file-forwarding", "@@u", "%u" and "@@" are all gone in
    // the expected plans, while the other arguments keep their order.
    std::vector<DesktopEntry> entries{
        entry("chromium", qgtest::readFile(apps / "chromium.desktop")),
        entry("firefox-esr", qgtest::readFile(apps / "firefox-esr.desktop")),
        entry("org.mozilla.firefox",
              "[Desktop Entry]\nType=Application\nName=Firefox\nMimeType=x-scheme-handler/https;\n"
              "Exec=/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=firefox --file-forwarding "
              "org.mozilla.firefox @@u %u @@\n"),
        entry("reader", "[Desktop Entry]\nName=Reader\nExec=reader --private-flag %U\n"),
    };
    // The missing home and the fixed file check keep the result independent of the machine. The
    // bare name "reader" becomes /usr/bin/reader through the search path and the check that
    // accepts just that file.
    auto catalog = BrowserCatalog::discover(
        entries, {}, BrowserHomes("/nonexistent-home"), "/usr/bin",
        [](const std::string& path) { return path == "/usr/bin/reader"; }, false);
    // Profiles go in by family, so both Firefox entries get the same two and Reader gets none.
    for (auto& b : catalog.browsers) {
        if (b.definition.family == BrowserFamily::firefox) {
            // "old" is listed only by the profiles root this Firefox does not read.
            auto old = profile("old");
            old.path = "/home/u/.config/mozilla/firefox/x1.old";
            // With this set, the plan passes "--profile" and the folder instead of "-P" and the
            // name.
            old.openByPath = true;
            b.profiles = {profile("work"), old};
        }
        if (b.definition.family == BrowserFamily::chromium) b.profiles = {profile("Default"), profile("Profile 1")};
    }
    return catalog;
}

// Fallbacks and note stay empty, so comparing with this value also proves that a Linux plan has
// neither.
LaunchPlan programPlan(std::string program, Args arguments, Warnings warnings = {}) {
    return {std::move(program), std::move(arguments), std::move(warnings), {}, std::nullopt};
}

// Warnings are compared in order: background comes before the current-tab text when both apply.
const std::string background = "opening in the background is not available on Linux";
const std::string noCurrentTab = "current tab is not available on Linux: opened in a new tab";

}  // namespace

TEST(LinuxLaunch, Plans) {
    const auto catalog = linuxCatalog();
    // Stops here if discovery dropped an entry; otherwise the plans below would throw for an
    // unknown browser.
    ASSERT_EQ(catalog.browsers.size(), 4u);
    struct Case {
        const char* name;
        RouteTarget route;
        OpenOptions options;
        LaunchPlan expected;
    };
    // Arguments follow one order: the entry's own, the profile, the window flags, the link.
    // Firefox takes one window flag, so private replaces new window, whereas Chromium takes
    // "--incognito" and "--new-window" together. A Chromium new tab needs no flag at all.
    const Case cases[] = {
        {"firefox-esr profile, new window", RouteTarget::open(target("firefox-esr", "work")), newWindow,
         programPlan("/usr/lib/firefox-esr/firefox-esr", {"-P", "work", "--new-window", U})},
        {"flatpak firefox keeps its launcher arguments in order",
         RouteTarget::open(target("org.mozilla.firefox", "work", "3")), newTab,
         programPlan("/usr/bin/flatpak",
                     {"run", "--branch=stable", "--arch=x86_64", "--command=firefox", "org.mozilla.firefox", "-P",
                      "work", "--new-tab", U},
                     {containerWarning})},
        {"a profile Firefox cannot find by name opens by folder",
         RouteTarget::open(target("firefox-esr", "old", {}, true)), newTab,
         programPlan("/usr/lib/firefox-esr/firefox-esr",
                     {"--profile", "/home/u/.config/mozilla/firefox/x1.old", "--private-window", U})},
        {"chromium profile, private, new window", RouteTarget::open(target("chromium", "Profile 1", {}, true)),
         newWindow,
         programPlan("/usr/bin/chromium", {"--profile-directory=Profile 1", "--incognito", "--new-window", U})},
        {"chromium current tab in the background",
         RouteTarget::open(target("chromium")),
         {OpenIn::currentTab, true},
         programPlan("/usr/bin/chromium", {U}, {background, noCurrentTab})},
        {"private chromium current tab in the background",
         RouteTarget::open(target("chromium", {}, {}, true)),
         {OpenIn::currentTab, true},
         programPlan("/usr/bin/chromium", {"--incognito", U}, {background})},
        {"other family: launch arguments, then the theLink", RouteTarget::open(target("reader", {}, {}, true)),
         newWindow,
         programPlan("/usr/bin/reader", {"--private-flag", U},
                     {"private mode is not supported for Reader",
                      "new window is not supported for Reader (its own setting decides)"})},
        {"application in the background",
         RouteTarget::openInApp("org.gnome.Evince"),
         {OpenIn::newTab, true},
         programPlan("/usr/bin/env", {"gtk-launch", "org.gnome.Evince", U}, {background})},
        {"translated theLink", RouteTarget::openLink(*URL::parse("zoommtg://zoom.us/join"), "Zoom"), newTab,
         programPlan("/usr/bin/env", {"gtk-launch", "Zoom", "zoommtg://zoom.us/join"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LaunchCommand::plan(c.route, theLink, catalog, c.options), c.expected);
    }
}

TEST(LinuxLaunch, PlansWithoutALink) {
    const auto catalog = linuxCatalog();
    const OpenOptions backgroundCurrentTab{OpenIn::currentTab, true};
    // With no link to open, neither the background nor the current-tab request leaves a warning;
    // the one about private mode stays.
    EXPECT_EQ(LaunchCommand::planWithoutURL(target("reader", {}, {}, true), catalog, backgroundCurrentTab),
              programPlan("/usr/bin/reader", {"--private-flag"}, {"private mode is not supported for Reader"}));
    EXPECT_EQ(LaunchCommand::planWithoutURL(target("org.mozilla.firefox", "work", {}, true), catalog, newWindow),
              programPlan("/usr/bin/flatpak", {"run", "--branch=stable", "--arch=x86_64", "--command=firefox",
                                               "org.mozilla.firefox", "-P", "work", "--private-window"}));
    // Firefox gets no "--new-window" when there is no link, unlike Chromium in the next check.
    EXPECT_EQ(LaunchCommand::planWithoutURL(target("org.mozilla.firefox", "old"), catalog, newWindow),
              programPlan("/usr/bin/flatpak",
                          {"run", "--branch=stable", "--arch=x86_64", "--command=firefox", "org.mozilla.firefox",
                           "--profile", "/home/u/.config/mozilla/firefox/x1.old"}));
    EXPECT_EQ(LaunchCommand::planWithoutURL(target("chromium", "Default"), catalog, newWindow),
              programPlan("/usr/bin/chromium", {"--profile-directory=Default", "--new-window"}));
}
