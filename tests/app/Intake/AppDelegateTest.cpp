#include "AppFakes.hpp"
#include "FakeIntegration.hpp"
#include "Log/DecisionLog.hpp"
#include "app/Intake/AppDelegate.hpp"
#include "app/Intake/LaunchIntake.hpp"
#include "app/Picker/PanelPickerQueue.hpp"
#include "support/Links.hpp"

#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <set>

using namespace qg;
using qgtest::ModelFixture;
using qgtest::waitFor;
using ::testing::Contains;
namespace fs = std::filesystem;

namespace {

struct DelegateFixture : ModelFixture {
    qgtest::RecordingChecks checks;
    std::unique_ptr<InterfaceFlags> defaults;
    std::unique_ptr<AppDelegate> delegate;

    AppDelegate& makeDelegate() {
        make();
        defaults = std::make_unique<InterfaceFlags>(QString::fromStdString((dir.path / "defaults.conf").string()));
        delegate = std::make_unique<AppDelegate>(*model, desktop, checks, *defaults);
        delegate->setDelays({5, 10, 20});  // the checks read the status on a worker first
        return *delegate;
    }

    // The links the browsers were started with, in order.
    std::vector<std::string> startedLinks() const {
        std::vector<std::string> out;
        for (const auto& plan : runner->plans())
            for (const auto& argument : plan.arguments)
                if (argument.starts_with("https://")) out.push_back(argument);
        return out;
    }

    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (const auto& e : model->routing().entries())
            out.push_back(e.url.absoluteString() + " " + std::string(DecisionStatuses::text(e.status)));
        return out;
    }
};

const Sender terminal{4242, std::string("org.gnome.Terminal")};

}  // namespace

TEST(AppDelegate, SortsEveryLinkOntoItsRoad) {
    DelegateFixture f;
    f.ruleFor("example.org");
    auto& delegate = f.makeDelegate();
    EXPECT_TRUE(f.model->isStarted());  // the delegate starts the model when it is made
    delegate.startingUp(false);

    // Before launching has finished: choosers wait, web links are routed at once.
    delegate.handleClickedLink("mailto:someone@example.org", terminal);
    delegate.handleClickedLink("tel:+4912345", terminal);
    delegate.handleClickedLink("https://example.org/early", terminal);
    EXPECT_TRUE(f.choosers->seen.empty());

    delegate.startedUp(true);
    ASSERT_TRUE(waitFor([&] { return f.choosers->seen.size() == 2; }));
    EXPECT_EQ(f.choosers->seen, (std::vector<std::string>{"mail mailto:someone@example.org", "scheme tel:+4912345"}));

    delegate.handleClickedLink("sms:+4912345", terminal);  // after launching: at once
    EXPECT_EQ(f.choosers->seen.back(), "scheme sms:+4912345");

    delegate.handleClickedLink("QUILLGATE://open?url=https%3A%2F%2Fexample.org%2Fcommand", terminal);
    delegate.handleClickedLink("quillgate://settings", terminal);
    EXPECT_EQ(f.settingsWindow->shown, 1);
    delegate.handleClickedLink("example.org/bare", terminal);  // the address rule makes it a web link

    // An unknown command beeps; links of schemes that are neither web nor chosen are
    // logged as not opened, and said so.
    for (const char* refused : {"quillgate://unknown", "javascript:alert(1)", "about:blank", "https:/no-host"})
        delegate.handleClickedLink(refused, terminal);
    EXPECT_EQ(f.desktop.beeps, 1);
    delegate.handleClickedLink("not a link", terminal);  // no link at all: logged and shown as written
    EXPECT_EQ(f.desktop.beeps, 1);

    ASSERT_TRUE(f.settle());
    auto statuses = f.statuses();
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"about:blank failed", "https://example.org/bare routed",
                                        "https://example.org/command routed", "https://example.org/early routed",
                                        "https:/no-host failed", "javascript:alert(1) failed", "not a link failed"}));
    EXPECT_EQ(
        f.alerts->shown,
        (std::vector<std::string>{
            "failure: Could not open javascript:alert(1) | QuillGate opens only web links (http, https) and local "
            "files.",
            "failure: Could not open about:blank | QuillGate opens only web links (http, https) and local files.",
            "failure: Could not open https:/no-host | The link names no host.",
            "failure: Could not open not a link | QuillGate could not read this as a link."}));
}

TEST(AppDelegate, ALaunchsActivationTokenReachesTheBrowserItsLinkOpensIn) {
    DelegateFixture f;
    f.ruleFor("x.test");
    auto& delegate = f.makeDelegate();
    delegate.startedUp(true);
    delegate.handleLaunch({"/", {"https://x.test/a"}, "", "launcher-token"}, terminal);
    delegate.handleLaunch({"/", {"https://x.test/b"}}, terminal);
    ASSERT_TRUE(f.settle());
    const auto plans = f.runner->plans();
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].environment,
              (std::vector<std::pair<std::string, std::string>>{{"XDG_ACTIVATION_TOKEN", "launcher-token"},
                                                                {"DESKTOP_STARTUP_ID", "launcher-token"}}));
    EXPECT_TRUE(plans[1].environment.empty());
}

TEST(AppDelegate, LinksBrowsersAcceptAreReadAndTheRestIsLoggedAndOffered) {
    DelegateFixture f;
    f.ruleFor("x.test");
    auto& delegate = f.makeDelegate();
    delegate.startedUp(true);
    // As xdg-open hands them over, one at a time, and on one command line.
    for (const char* link : {"http://x.test/100%", "mailto:a@corp.test?subject=100%%20sure",
                             "mailto:a@corp.test?subject=100%", "mailto:Team <team@corp.test>"})
        delegate.handleClickedLink(link, terminal);
    delegate.handleLaunch({"/", {"http://x.test/a b", "http://exa mple.test/", "ht tp://x.test/"}}, terminal);
    ASSERT_TRUE(f.settle());

    EXPECT_EQ(f.choosers->seen, (std::vector<std::string>{"mail mailto:a@corp.test?subject=100%25%20sure",
                                                          "mail mailto:a@corp.test?subject=100%25",
                                                          "mail mailto:Team%20<team@corp.test>"}));
    auto statuses = f.statuses();
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<std::string>{"ht tp://x.test/ failed", "http://exa mple.test/ failed",
                                                  "http://x.test/100%25 routed", "http://x.test/a%20b routed"}));
    // Only the text that begins as a web link is offered, to the first browser of the order.
    EXPECT_EQ(f.alerts->shown,
              (std::vector<std::string>{"failure: Could not open http://exa mple.test/ | QuillGate could not read "
                                        "this as a link. [Open in Fake Browser]",
                                        "failure: Could not open ht tp://x.test/ | QuillGate could not read this "
                                        "as a link."}));
    ASSERT_EQ(f.alerts->offers.size(), 1u);
    f.alerts->offers[0].run();
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(f.runner->plans().size(), 3u);
    EXPECT_EQ(f.runner->plans().back().arguments.back(), "http://exa mple.test/");
    EXPECT_EQ(f.statuses().front(), "http://exa mple.test/ routed");
}

// A mail or other scheme link is never written to the log, not even when nothing takes it:
// an address is no visited page. Why it was not opened is shown.
TEST(AppDelegate, MailAndOtherLinksThatNoChooserTakesAreShownNotLogged) {
    DelegateFixture f;
    f.ruleFor("example.org");
    auto& delegate = f.makeDelegate();
    f.choosers->takes = false;
    delegate.startedUp(true);
    for (const char* link : {"mailto:someone@example.com?subject=Hi", "magnet:?xt=urn:btih:c12fe1", "ssh://user@host",
                             "https://example.org/web"})
        delegate.handleClickedLink(link, terminal);
    ASSERT_TRUE(f.settle());

    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"https://example.org/web routed"}));
    f.model->routing().log()->flush();
    std::ifstream file(f.paths().log());
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_THAT(written, ::testing::HasSubstr("example.org"));  // the web link is
    for (const char* kept : {"someone", "example.com", "magnet", "btih", "user@host"})
        EXPECT_THAT(written, ::testing::Not(::testing::HasSubstr(kept))) << kept;
    ASSERT_EQ(f.alerts->shown.size(), 3u);
    EXPECT_EQ(f.alerts->shown[0],
              "failure: Could not open mailto:someone@example.com?subject=Hi | QuillGate does not "
              "open mailto links yet: make your e-mail program their handler.");
    EXPECT_EQ(f.alerts->shown[2],
              "failure: Could not open ssh://user@host | QuillGate does not open ssh links yet: make the program "
              "for them their handler.");
    EXPECT_EQ(f.runner->plans().size(), 1u);  // the web link's
}

TEST(AppDelegate, LocalFilesOpenInTheFirstBrowserOfTheOrder) {
    DelegateFixture f;
    f.moreBrowsers = {"otherbrowser"};
    f.write("settings.json", R"({"targetOrder": [{"browser": "otherbrowser"}]})");
    auto& delegate = f.makeDelegate();
    delegate.startedUp(true);
    qgtest::writeFile(f.dir / "my page#1.html", "<p>hi</p>");
    const std::string file = "file://" + Percent::encode((f.dir.path / "my page#1.html").string(), Percent::pathKeep);

    // A path on a command line (as a file manager or xdg-open passes it), and file links.
    delegate.handleLaunch({f.dir.path.string(), {"my page#1.html"}}, terminal);
    delegate.handleClickedLink(file + "#top", terminal);
    delegate.handleClickedLink("file://localhost" + file.substr(7), terminal);
    // Not opened, and said so: a missing file, a file of another computer.
    delegate.handleClickedLink("file:///no/such/page.html", terminal);
    delegate.handleClickedLink("file://server/share/page.html", terminal);
    ASSERT_TRUE(f.settle());

    std::multiset<std::string> opened;
    for (const auto& plan : f.runner->plans()) {
        EXPECT_EQ(plan.executable, "/opt/otherbrowser/browser");
        opened.insert(plan.arguments.back());
    }
    EXPECT_EQ(opened, (std::multiset<std::string>{file, file, file + "#top"}));
    std::multiset<std::string> logged;
    for (const auto& e : f.model->routing().entries())
        logged.insert(std::string(DecisionStatuses::text(e.status)) + " " + e.reason.value_or("-") + " " +
                      (e.target ? e.target->browser : "-"));
    EXPECT_EQ(logged, (std::multiset<std::string>{"routed local file otherbrowser", "routed local file otherbrowser",
                                                  "routed local file otherbrowser", "failed There is no such file. -",
                                                  "failed Only files on this computer can be opened. -"}));
    EXPECT_EQ(f.alerts->shown.size(), 2u);
    EXPECT_EQ(f.desktop.beeps, 0);
}

TEST(AppDelegate, ModifierKeysAndWindowTitlesOnlyForOtherSenders) {
    DelegateFixture f;
    f.ruleFor("example.org");
    f.write("settings.json", R"({"alternativeModifier": "option", "alternativeAction": "showPicker",
                                  "useSourceWindow": true})");
    auto& delegate = f.makeDelegate();
    delegate.startingUp(false);
    delegate.startedUp(true);
    f.desktop.held = ModifierKeys::option() | ModifierKeys::shift();
    f.desktop.titles = {{4242, "~/work"}, {77, "Launcher"}};

    delegate.handleClickedLink("https://example.org/from-terminal", terminal);
    delegate.handleClickedLink("https://example.org/from-us", Sender{77, std::string("com.k7w.quillgate")});
    // Files and links opened with the application never read the keys.
    delegate.openURLs({*URL::parse("https://example.org/opened")}, terminal);
    ASSERT_TRUE(f.settle());

    // The held keys sent the terminal's link to the picker despite the rule.
    ASSERT_EQ(f.picker->held().size(), 1u);
    EXPECT_EQ(f.picker->held()[0].url.absoluteString(), "https://example.org/from-terminal");
    EXPECT_EQ(f.picker->held()[0].sourceWindow, "~/work");
    ASSERT_EQ(f.runner->plans().size(), 2u);
    for (const auto& entry : f.model->routing().entries()) {
        if (entry.url.absoluteString() == "https://example.org/from-us") {
            EXPECT_EQ(entry.sourceWindow, std::nullopt);
        } else if (entry.url.absoluteString() == "https://example.org/opened") {
            EXPECT_EQ(entry.sourceWindow, "~/work");
        }
    }
}

TEST(AppDelegate, AForwardedLaunchIsRoutedWithTheKeysHeldAsItArrived) {
    DelegateFixture f;
    f.ruleFor("example.org");
    f.write("settings.json", R"({"alternativeModifier": "option", "alternativeAction": "showPicker"})");
    auto& delegate = f.makeDelegate();
    delegate.startedUp(true);
    LaunchIntake intake(delegate, *f.model, nullptr);

    f.desktop.held = ModifierKeys::option();
    intake.arriving(1);  // refused: never taken
    f.desktop.held = ModifierKeys();
    intake.arriving(2);
    f.desktop.held = ModifierKeys::option();  // held by now, but not as the launch arrived
    intake.take({"/", {"https://example.org/second"}}, terminal, 0, 2);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.picker->held().size(), 0u);
    EXPECT_EQ(f.runner->plans().size(), 1u);

    // Taken in order, each launch gets its own arrival's keys.
    f.desktop.held = ModifierKeys::option();
    intake.arriving(3);
    f.desktop.held = ModifierKeys();
    intake.arriving(4);
    intake.take({"/", {"https://example.org/third"}}, terminal, 0, 3);
    intake.take({"/", {"https://example.org/fourth"}}, terminal, 0, 4);
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(f.picker->held().size(), 1u);
    EXPECT_EQ(f.picker->held()[0].url.absoluteString(), "https://example.org/third");
    EXPECT_EQ(f.runner->plans().size(), 2u);
}

// A launch whose handing process no known program started (GIO's double fork) is named
// by the window that was active as it arrived, only soon after the click and only for
// another program's window; a sender known by its process is named by its windows.
TEST(AppDelegate, ASenderIsNamedByTheDesktopWhereItsProcessDoesNotTell) {
    DelegateFixture f;
    f.ruleFor("example.org");
    auto& delegate = f.makeDelegate();
    delegate.startedUp(true);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    f.desktop.applications[4243] = "org.xfce.mousepad";

    struct Case {
        std::string path;
        Sender sender;
        std::optional<RunningApp> front;
        std::optional<std::string> source;
        std::string trace;  // the trace's line of the source; empty: none
    };
    const RunningApp viewer{0, std::string("org.example.Viewer")};
    const Case cases[] = {
        {"/clicked", Sender{0, std::nullopt, SenderClue::none, 0, now - 1}, viewer, "org.example.Viewer",
         "[source] org.example.Viewer, found by the window active at the click"},
        {"/late", Sender{0, std::nullopt, SenderClue::none, 0, now - 60}, viewer, std::nullopt, ""},
        {"/ours", Sender{0, std::nullopt, SenderClue::none, 0, now - 1}, RunningApp{0, "com.k7w.quillgate"},
         std::nullopt, ""},
        {"/no-start", Sender{}, viewer, std::nullopt, ""},
        {"/by-window", Sender{4243, "org.xfce.mousepad-settings", SenderClue::process}, viewer, "org.xfce.mousepad",
         "[source] org.xfce.mousepad, found by its process"},
        {"/windowless", Sender{4244, "org.example.Tool", SenderClue::startupID}, viewer, "org.example.Tool",
         "[source] org.example.Tool, found by the launch's startup id"},
    };
    for (const auto& c : cases) {
        f.desktop.front = c.front;
        LinkArrival arrival = delegate.arrival();
        delegate.handleLaunch({"/", {"https://example.org" + c.path}}, c.sender, &arrival);
    }
    ASSERT_TRUE(f.settle());
    for (const auto& c : cases) {
        const auto entries = f.model->routing().entries();
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
            return e.url.absoluteString() == "https://example.org" + c.path;
        });
        ASSERT_NE(entry, entries.end()) << c.path;
        EXPECT_EQ(entry->sourceApp, c.source) << c.path;
        const bool traced = std::any_of(entry->trace.begin(), entry->trace.end(),
                                        [](const std::string& line) { return line.starts_with("[source] "); });
        if (c.trace.empty())
            EXPECT_FALSE(traced) << c.path;
        else
            EXPECT_THAT(entry->trace, Contains(c.trace)) << c.path;
    }
}

// A sender found by the active window of a desktop that tells no process (a Wayland
// toplevel, known by its application) gets that window's title; a sender that only names
// an application (a launch kept by an earlier run) gets none.
TEST(AppDelegate, ASenderFoundByItsActiveWindowAloneGetsThatWindowsTitle) {
    DelegateFixture f;
    f.ruleFor("example.org");
    f.write("settings.json", R"({"useSourceWindow": true})");
    auto& delegate = f.makeDelegate();
    delegate.startedUp(true);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    f.desktop.applicationTitles = {{"org.example.Mail", "Mail - Inbox - Acme"}};
    f.desktop.front = RunningApp{0, std::string("org.example.Mail")};
    const int looked = f.desktop.frontQueries;
    LinkArrival arrival = delegate.arrival();
    EXPECT_EQ(f.desktop.frontQueries, looked + 1) << "the active window was looked at more than once";
    delegate.handleLaunch({"/", {"https://example.org/clicked"}}, Sender{0, std::nullopt, SenderClue::none, 0, now},
                          &arrival);
    delegate.handleLaunch({"/", {"https://example.org/kept"}}, Sender{0, std::string("org.example.Mail")}, &arrival);
    ASSERT_TRUE(f.settle());
    std::map<std::string, std::optional<std::string>> titles;
    for (const auto& entry : f.model->routing().entries()) titles[entry.url.absoluteString()] = entry.sourceWindow;
    EXPECT_EQ(titles["https://example.org/clicked"], "Mail - Inbox - Acme");
    EXPECT_EQ(titles["https://example.org/kept"], std::nullopt);
}

// Something else in the place of the note of openings at the start (here a folder): which
// links of the kept launches an earlier run opened is not known, so they are asked about,
// never opened, and listed beside the socket until they leave the inbox, so that a start
// after a stop before that asks about them too, though it finds a note of its own.
TEST(AppDelegate, KeptLaunchesWhoseNotesWereLostAreAskedAboutUntilTheyLeave) {
    const auto data = [](DelegateFixture& f) { return f.dir.path / "data"; };
    std::string launchID = "L8";
    std::filesystem::path listed;
    for (const bool noteLost : {true, false}) {
        SCOPED_TRACE(noteLost ? "the note replaced" : "the start after");
        DelegateFixture f;
        f.ruleFor("example.org");
        if (noteLost) std::filesystem::create_directories(data(f) / "log.json.opening" / "inside");
        listed = f.dir.path / "run" / "instance.routed-unwritten";
        if (!noteLost) qgtest::writeFile(listed, launchID + "\n");
        auto inbox = std::make_shared<LaunchInbox>(data(f) / "inbox.json");
        inbox->add({LaunchInbox::Entry{0, {}, {"/", {"https://example.org/kept"}, launchID}, std::nullopt}});
        auto& delegate = f.makeDelegate();
        delegate.startedUp(true);
        LaunchIntake intake(delegate, *f.model, inbox);
        intake.listUnremovedIn(listed);
        intake.replay(inbox->entries());
        ASSERT_TRUE(f.settle());
        EXPECT_TRUE(f.startedLinks().empty());
        ASSERT_EQ(f.picker->held().size(), 1u);
        EXPECT_EQ(f.picker->held()[0].note, DecisionLog::mayBeOpenNote());
        EXPECT_EQ(qgtest::readFile(listed), launchID + "\n");
    }
}

// A launch an earlier run kept is handed over again without the links whose browser that
// run had started (their entries are completed as stopped); the other links are routed as
// links of the launch, one whose opening was noted before its browser started included
// (in its old entry's place: one link, one entry), and once they are logged the launch
// leaves the inbox and the notes go.
TEST(AppDelegate, AKeptLaunchIsHandedOverAgainWithoutTheLinksAStopLeftOpening) {
    DelegateFixture f;
    f.ruleFor("example.org");
    const std::string opened = "0A1B2C3D-0000-4000-8000-000000000001";
    const std::string unstarted = "0A1B2C3D-0000-4000-8000-000000000003";
    const auto now = std::to_string(Time::toReferenceSeconds(std::chrono::system_clock::now()));
    f.write("log.json.opening", R"({"id":")" + opened + R"(","url":"https://example.org/b","receivedAt":)" + now +
                                    R"(,"status":"routed",)"
                                    R"("target":{"browser":"fakebrowser"},"trace":[],"launch":"L7#1"})"
                                    "\n"
                                    R"({"id":"0A1B2C3D-0000-4000-8000-000000000002","url":"https://example.org/z",)"
                                    R"("receivedAt":800000000,"status":"routed","trace":[],"launch":"L6#0"})"
                                    "\n"
                                    R"({"id":")" +
                                    unstarted + R"(","url":"https://example.org/c","receivedAt":)" + now +
                                    R"(,"status":"routed",)"
                                    R"("target":{"browser":"fakebrowser"},"trace":[],"launch":"L7#2"})"
                                    "\n"
                                    R"({"started":")" +
                                    opened +
                                    R"("})"
                                    "\n"
                                    R"({"started":"0A1B2C3D-0000-4000-8000-000000000002"})"
                                    "\n");
    const auto data = f.dir.path / "data";
    auto inbox = std::make_shared<LaunchInbox>(data / "inbox.json");
    inbox->add(
        {LaunchInbox::Entry{0,
                            {},
                            {"/", {"https://example.org/a", "https://example.org/b", "https://example.org/c"}, "L7"},
                            std::nullopt}});
    auto& delegate = f.makeDelegate();
    delegate.startedUp(true);
    LaunchIntake intake(delegate, *f.model, inbox);
    intake.replay(inbox->entries());
    ASSERT_TRUE(f.settle());

    const auto started = f.startedLinks();
    EXPECT_EQ(started, (std::vector<std::string>{"https://example.org/a", "https://example.org/c"}));
    std::map<std::string, std::optional<std::string>> places;
    for (const auto& entry : f.model->routing().entries()) places[entry.url.absoluteString()] = entry.launch;
    EXPECT_EQ(places["https://example.org/a"], "L7#0");
    EXPECT_EQ(places["https://example.org/c"], "L7#2");
    auto completed = f.model->routing().log()->entry(UUID::parse(opened).value());
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->trace.back(), DecisionLog::openingStoppedLine());
    // The link whose browser had not started keeps its one entry: brought again, it is
    // routed under the same id.
    auto again = f.model->routing().log()->entry(UUID::parse(unstarted).value());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, DecisionStatus::routed);
    EXPECT_EQ(again->launch, "L7#2");
    EXPECT_EQ(again->trace.front(), DecisionLog::handedOverAgainLine());
    const auto entries = f.model->routing().entries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const auto& entry) { return entry.url.absoluteString() == "https://example.org/c"; }),
              1);
    EXPECT_TRUE(f.picker->held().empty());

    // Both are emptied rather than removed, so that the next write needs no change to the folder.
    auto holdsNothing = [](const fs::path& file) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        return ec ? !fs::exists(file) : size == 0;
    };
    ASSERT_TRUE(waitFor([&] { return holdsNothing(data / "inbox.json") && holdsNothing(data / "log.json.opening"); }));
    EXPECT_TRUE(LaunchInbox(data / "inbox.json").entries().empty());
}

// A kept launch whose link waited in the picker when the instance was killed is handed
// over again without it: the log offers that link again, as its one entry, and the
// launch's other link is routed.
TEST(AppDelegate, AKeptLinkWaitingInThePickerIsOfferedAgainNotRoutedTwice) {
    DelegateFixture f;
    f.ruleFor("example.org");
    const auto earlier = std::to_string(Time::toReferenceSeconds(std::chrono::system_clock::now()) - 60);
    f.write("log.json", R"([{"id":"0A1B2C3D-0000-4000-8000-000000000009","url":"https:\/\/example.org\/w",)"
                        R"("receivedAt":)" +
                            earlier + R"(,"status":"pending","trace":["[picker] shown"],"launch":"L8#0"}])");
    auto inbox = std::make_shared<LaunchInbox>(f.dir.path / "data" / "inbox.json");
    inbox->add(
        {LaunchInbox::Entry{0, {}, {"/", {"https://example.org/w", "https://example.org/x"}, "L8"}, std::nullopt}});
    auto& delegate = f.makeDelegate();
    delegate.startedUp(true);
    LaunchIntake intake(delegate, *f.model, inbox);
    intake.replay(inbox->entries());
    ASSERT_TRUE(f.settle());

    const auto started = f.startedLinks();
    EXPECT_EQ(started, std::vector<std::string>{"https://example.org/x"});
    EXPECT_THAT(f.statuses(),
                ::testing::UnorderedElementsAre("https://example.org/w pending", "https://example.org/x routed"));
    ASSERT_EQ(f.picker->held().size(), 1u);
    EXPECT_EQ(f.picker->held().front().url.absoluteString(), "https://example.org/w");
    ASSERT_TRUE(waitFor([&] { return inbox->entries().empty(); }));
}

// A launch whose process got no answer from an instance that then ended goes to the next
// one marked as handed over again: the links an instance before logged are not opened
// twice, and a launch no instance took opens.
TEST(AppDelegate, ALaunchHandedOverAgainOpensOnlyWhatNoInstanceBeforeOpened) {
    DelegateFixture f;
    f.ruleFor("example.org");
    auto inbox = std::make_shared<LaunchInbox>(f.dir.path / "data" / "inbox.json");
    auto& delegate = f.makeDelegate();
    delegate.startedUp(true);
    LaunchIntake intake(delegate, *f.model, inbox);
    auto keep = [&](const ForwardedLaunch& launch) {
        return inbox->add({LaunchInbox::Entry{0, {}, launch, std::nullopt}}).at(0);
    };
    const ForwardedLaunch first{"/", {"https://example.org/a", "https://example.org/b"}, "L9"};
    intake.take(first, terminal, keep(first));
    ASSERT_TRUE(f.settle());
    ForwardedLaunch again = first;
    again.again = true;
    intake.take(again, terminal, keep(again));
    ForwardedLaunch untaken{"/", {"https://example.org/c"}, "L10", "", "", true};
    intake.take(untaken, terminal, keep(untaken));
    ASSERT_TRUE(f.settle());

    const auto started = f.startedLinks();
    EXPECT_EQ(started,
              (std::vector<std::string>{"https://example.org/a", "https://example.org/b", "https://example.org/c"}));
    ASSERT_TRUE(waitFor([&] { return inbox->entries().empty(); }));
}

// A kept launch leaves the inbox once its own links are routed, whatever other links
// are routed meanwhile.
TEST(AppDelegate, AKeptLaunchStaysInTheInboxWhileItsLinkIsStillBeingRouted) {
    DelegateFixture f;
    f.ruleFor("example.org");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    f.runner->watch = [released](const LaunchPlan& plan) {
        for (const auto& argument : plan.arguments)
            if (argument.find("/slow") != std::string::npos) released.wait();
    };
    auto unblock = qScopeGuard([&] { release.set_value(); });
    auto inbox = std::make_shared<LaunchInbox>(f.dir.path / "data" / "inbox.json");
    const uint64_t kept =
        inbox->add({LaunchInbox::Entry{0, {}, {"/", {"https://example.org/slow"}, "L1"}, std::nullopt}}).at(0);
    auto& delegate = f.makeDelegate();
    delegate.startedUp(true);
    std::optional<LaunchIntake> intake(std::in_place, delegate, *f.model, inbox);
    intake->take(inbox->entries().at(0).launch, terminal, kept);
    intake->take({"/", {"https://example.org/quick"}}, terminal, 0);
    ASSERT_TRUE(waitFor([&] {
        const LogEntry* quick = qgtest::entryFor(*f.model, "https://example.org/quick");
        return quick && quick->status == DecisionStatus::routed;
    }));
    intake.reset();  // waits for a removal under way
    EXPECT_TRUE(inbox->holds("L1"));
}

TEST(AppDelegate, CommandSourceComesOnlyFromTheShareProgram) {
    DelegateFixture f;
    f.ruleFor("example.org");
    auto& delegate = f.makeDelegate();
    delegate.startedUp(true);
    struct Case {
        std::string path;
        Sender sender;
        std::optional<std::string> source;
    };
    const Case cases[] = {
        {"/share", Sender{5, std::string("com.k7w.quillgate.share")}, "com.example.Mail"},
        {"/other", Sender{6, std::string("org.other.App")}, "org.other.App"},
        {"/unknown", Sender{}, std::nullopt},
    };
    for (const auto& c : cases)
        delegate.handleClickedLink("quillgate://open?source=com.example.Mail&url=https://example.org" + c.path,
                                   c.sender);
    ASSERT_TRUE(f.settle());
    for (const auto& c : cases) {
        bool found = false;
        for (const auto& entry : f.model->routing().entries())
            if (entry.url.absoluteString() == "https://example.org" + c.path) {
                found = true;
                EXPECT_EQ(entry.sourceApp, c.source) << c.path;
            }
        EXPECT_TRUE(found) << c.path;
    }
}

TEST(AppDelegate, CommandLinesOfLaterLaunches) {
    DelegateFixture f;
    f.ruleFor("example.org");
    auto& delegate = f.makeDelegate();
    delegate.startedUp(false);
    qgtest::writeFile(f.dir / "page.html", "<p>hi</p>");

    delegate.handleLaunch(
        {f.dir.path.string(), {"--login", "https://example.org/a", "page.html", "mailto:x@example.org"}}, terminal);
    EXPECT_EQ(f.choosers->seen, (std::vector<std::string>{"mail mailto:x@example.org"}));
    EXPECT_EQ(f.settingsWindow->shown, 0);
    delegate.handleLaunch({"/", {}}, terminal);  // started again without links: a reopen
    EXPECT_EQ(f.settingsWindow->shown, 1);
    ASSERT_TRUE(f.settle());
    std::set<std::string> opened;
    for (const auto& plan : f.runner->plans()) opened.insert(plan.arguments.back());
    EXPECT_EQ(opened,
              (std::set<std::string>{"https://example.org/a", "file://" + (f.dir.path / "page.html").string()}));
    EXPECT_EQ(f.desktop.beeps, 0);
}

TEST(AppDelegate, LaunchSequenceByKindOfLaunch) {
    struct Case {
        const char* name;
        bool login, toOpen, welcomeShows;
        int settingsShown;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"default", false, false, true, 1, {"welcome", "crashReports"}},
        {"default, no welcome", false, false, false, 1, {"welcome", "defaultBrowser", "browserData", "crashReports"}},
        {"login", true, false, true, 0, {"defaultBrowser", "browserData"}},
        {"to open", false, true, true, 0, {}},
        {"to open at login", true, true, true, 0, {"defaultBrowser", "browserData"}},
    };
    for (const auto& c : cases) {
        DelegateFixture f;
        f.write("settings.json", R"({"showMenuBarIcon": false})");
        f.checks.welcomeShows = c.welcomeShows;
        auto& delegate = f.makeDelegate();
        delegate.startingUp(c.login);
        delegate.startedUp(c.toOpen);
        EXPECT_TRUE(delegate.finishedLaunching());
        waitFor([&] { return f.checks.calls.size() >= c.calls.size(); });
        waitFor([] { return false; }, std::chrono::milliseconds(60));  // and nothing more comes
        EXPECT_EQ(f.settingsWindow->shown, c.settingsShown) << c.name;
        EXPECT_EQ(f.checks.calls, c.calls) << c.name;
    }

    // Questions answered before are not asked again.
    DelegateFixture f;
    auto& delegate = f.makeDelegate();
    f.defaults->setBool(InterfaceFlags::welcomeDismissed, true);
    f.defaults->setBool(InterfaceFlags::defaultBrowserCheckDisabled, true);
    delegate.startedUp(false);
    waitFor([&] { return f.checks.calls.size() >= 3; });
    waitFor([] { return false; }, std::chrono::milliseconds(60));
    EXPECT_EQ(f.checks.calls, (std::vector<std::string>{"import", "browserData", "crashReports"}));
}

// A link waiting in the picker keeps the focus: the start's questions and the crash-report
// offer come once it is decided, in their order.
TEST(AppDelegate, StartUpOffersWaitUntilThePickerIsDone) {
    DelegateFixture f;
    f.panel = true;
    f.write("settings.json", R"({"showMenuBarIcon": false})");
    auto& delegate = f.makeDelegate();
    auto& picker = dynamic_cast<PanelPickerQueue&>(f.model->picker()).controller();
    f.model->handle(*AppURLCommand::parse(qgtest::url("quillgate://pick?url=https://one.example/")), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return picker.panel() && picker.panel()->isVisible(); }));

    delegate.startedUp(false);
    // The status is read while the picker is up; the questions wait for it.
    ASSERT_TRUE(waitFor([&] { return picker.idleWaiters() == 1; }));
    EXPECT_TRUE(f.checks.calls.empty());

    picker.cancel();
    ASSERT_TRUE(waitFor([&] { return f.checks.calls.size() >= 2; }));
    EXPECT_EQ(f.checks.calls, (std::vector<std::string>{"welcome", "crashReports"}));
}

// A link an earlier run left undecided comes back once the first index is built, which
// may take longer than the start's own questions: they wait for it and its choice.
TEST(AppDelegate, StartUpOffersWaitForTheLinksOfAnEarlierRun) {
    DelegateFixture f;
    f.panel = true;
    f.background->gated = true;
    {
        DecisionLog earlier(f.paths().log(), 30, true);
        earlier.record({qgtest::url("https://news.example.test/a"), std::nullopt, std::nullopt,
                        std::chrono::system_clock::now() - std::chrono::minutes(1)});
    }
    auto integration = std::make_unique<qgtest::FakeIntegration>();
    auto& desktop = *integration;
    f.integration = std::move(integration);
    auto& delegate = f.makeDelegate();
    auto& picker = dynamic_cast<PanelPickerQueue&>(f.model->picker()).controller();
    delegate.startedUp(false);
    // The first-run checks have read the status (the second read, after the start's own).
    ASSERT_TRUE(waitFor([&] { return desktop.statusReads >= 2; }));
    waitFor([] { return false; }, std::chrono::milliseconds(60));
    EXPECT_TRUE(f.checks.calls.empty());
    EXPECT_EQ(picker.panel(), nullptr);

    f.background->release(1);
    ASSERT_TRUE(waitFor([&] { return picker.panel() && picker.panel()->isVisible(); }));
    EXPECT_EQ(picker.state()->request.url.absoluteString(), "https://news.example.test/a");
    ASSERT_TRUE(waitFor([&] { return picker.idleWaiters() == 1; }));
    EXPECT_TRUE(f.checks.calls.empty());

    picker.choose(0, false, false);
    ASSERT_TRUE(waitFor([&] { return f.checks.calls.size() >= 2; }));
    EXPECT_EQ(f.checks.calls, (std::vector<std::string>{"welcome", "crashReports"}));
    ASSERT_TRUE(waitFor([&] {
        const auto s = f.statuses();
        return !s.empty() && s.front() == "https://news.example.test/a picked";
    }));
}
