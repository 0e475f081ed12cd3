#include "AppFakes.hpp"

#include "Log/DecisionLog.hpp"
#include "Rules/WindowTitle.hpp"
#include "app/Model/ModelConfig.hpp"
#include "app/Picker/PanelPickerQueue.hpp"
#include "app/Platform/InterfaceFlags.hpp"
#include "support/Links.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>

using namespace qg;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using qgtest::entryFor;
using qgtest::ModelFixture;
using qgtest::url;
using qgtest::waitFor;

TEST(AppModel, StartsOnceAndReportsLoadErrors) {
    ModelFixture f;
    const std::string brokenRules = "{\"version\": 1, \"rules\": [";
    f.write("rules.json", brokenRules);
    f.write("browsers.json", "{\"not\": \"a list\"}");
    f.write("settings.json", R"({"cleanCopiedLinks": true})");
    auto& model = f.make();
    EXPECT_FALSE(model.isStarted());
    model.start();
    auto log = model.routing().log();
    auto router = model.routing().router();
    model.start();
    EXPECT_EQ(model.routing().log(), log);
    EXPECT_EQ(model.routing().router(), router);

    ASSERT_EQ(model.config().loadErrors().size(), 2u);
    EXPECT_THAT(model.config().loadErrors()[0], StartsWith("rules.json: "));
    EXPECT_THAT(model.config().loadErrors()[1], StartsWith("browsers.json: "));
    // No terminal may be watching: the user is told on the desktop, once per file.
    ASSERT_EQ(f.notifier->shown.size(), 2u);
    const std::string problem = model.config().loadErrors()[0].substr(std::string("rules.json: ").size());
    EXPECT_THAT(f.notifier->shown[0], StartsWith("QuillGate could not read rules.json | " + problem + "\n"));
    EXPECT_THAT(f.notifier->shown[0], HasSubstr("File: " + (f.dir.path / "data" / "rules.json").string()));
    EXPECT_THAT(f.notifier->shown[1], StartsWith("QuillGate could not read browsers.json | "));
    EXPECT_TRUE(model.config().rules().rules.empty());
    EXPECT_TRUE(model.config().settings().cleanCopiedLinks);
    // Without custom definitions, the installed handlers still make the catalog, at profile level.
    ASSERT_EQ(model.config().catalog().browsers.size(), 1u);
    EXPECT_FALSE(model.config().catalog().browserLevelOnly);
    // A file that could not be read is left as it is.
    EXPECT_EQ(qgtest::readFile(f.dir.path / "data" / "rules.json"), brokenRules);

    ASSERT_TRUE(f.settle());
    // One first build; the refresher starts after it.
    EXPECT_EQ(f.background->calls, (std::vector<std::string>{"hotKeys", "clipboard on", "refresher"}));
}

// After starts that ended early, one start goes without the rules, says why, and
// leaves the file as it is; a reload reads it again.
TEST(AppModel, LeavesTheRulesUnreadOnceWhenAsked) {
    ModelFixture f;
    f.ruleFor("example.org");
    const std::string rules = qgtest::readFile(f.dir.path / "data" / "rules.json");
    auto& model = f.make();
    model.config().leaveRulesUnreadOnce("the starts before ended early");
    model.start();
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(model.config().rules().rules.empty());
    EXPECT_EQ(model.config().loadErrors(), (std::vector<std::string>{"rules.json: the starts before ended early"}));
    ASSERT_EQ(f.notifier->shown.size(), 1u);
    EXPECT_THAT(f.notifier->shown[0],
                StartsWith("QuillGate could not read rules.json | the starts before ended early"));
    EXPECT_THAT(f.notifier->shown[0], HasSubstr("the file is kept as it is"));
    EXPECT_EQ(qgtest::readFile(f.dir.path / "data" / "rules.json"), rules);

    model.reload();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(model.config().rules().rules.size(), 1u);
    EXPECT_TRUE(model.config().loadErrors().empty());
}

TEST(AppModel, StartsPromptlyWhenItsFilesAreNoRegularFiles) {
    ModelFixture f;
    const auto data = f.dir.path / "data";
    std::filesystem::create_directories(data);
    // Named pipes nobody writes to, and a link to an endless device.
    ASSERT_EQ(mkfifo((data / "rules.json").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((data / "settings.json").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", data / "log.json");
    auto& model = f.make();
    model.start();
    ASSERT_TRUE(f.settle());
    // log.json, a link to a device, is reported after them.
    ASSERT_EQ(model.config().loadErrors().size(), 3u);
    EXPECT_EQ(std::vector<std::string>(model.config().loadErrors().begin(), model.config().loadErrors().begin() + 2),
              (std::vector<std::string>{"settings.json: Could not read " + (data / "settings.json").string() +
                                            ": it is a named pipe, not a regular file",
                                        "rules.json: Could not read " + (data / "rules.json").string() +
                                            ": it is a named pipe, not a regular file"}));
    EXPECT_EQ(f.notifier->shown.size(), 2u);
    EXPECT_TRUE(model.routing().log()->all().empty());
}

// Problems of log.json go with the other load errors: a log that could not be read
// at start, and writes that fail later (gone again once a write succeeds).
TEST(AppModel, ReportsProblemsOfTheLogWithTheLoadErrors) {
    ModelFixture f;
    f.ruleFor("example.org");
    f.write("log.json", "[{");
    auto& model = f.make();
    model.start();
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(model.config().loadErrors().size(), 1u);
    EXPECT_THAT(model.config().loadErrors()[0], StartsWith("log.json: unreadable log moved aside: "));

    auto writeFailure = [&] {
        for (const auto& line : model.config().loadErrors())
            if (line.rfind("log.json: cannot write ", 0) == 0) return true;
        return false;
    };
    // A file where the data folder should be: every write fails.
    const auto data = f.dir / "data", away = f.dir / "data.away";
    std::filesystem::rename(data, away);
    qgtest::writeFile(data, "in the way");
    model.routing().receive({.url = url("https://example.org/1")});
    EXPECT_TRUE(waitFor(writeFailure));
    EXPECT_EQ(model.config().loadErrors().size(), 2u);

    std::filesystem::remove(data);
    std::filesystem::rename(away, data);
    model.routing().receive({.url = url("https://example.org/2")});
    EXPECT_TRUE(waitFor([&] { return !writeFailure(); }));
    EXPECT_EQ(model.config().loadErrors().size(), 1u);  // the log set aside at start stays reported
}

TEST(AppModel, RoutesReceivedLinksAfterTheFirstIndexWithTheirArrivalContext) {
    ModelFixture f;
    f.ruleFor("example.org");
    f.background->gated = true;
    auto& model = f.make();
    model.start();

    const int readsBefore = f.desktop.frontQueries;
    model.routing().receive({.url = url("https://example.org/early"),
                             .sourceApp = std::string("org.gnome.Terminal"),
                             .sourceWindow = std::string("Term")});
    ASSERT_TRUE(f.background->waitForBuilds(1));
    model.routing().receive({.url = url("https://other.example/pick-me")});
    const int contextReads = f.desktop.frontQueries;
    EXPECT_EQ(contextReads, readsBefore + 2);  // one snapshot per link, when it arrives

    QCoreApplication::processEvents();
    EXPECT_TRUE(f.runner->plans().empty());
    EXPECT_EQ(model.routing().linksInFlight(), 2);

    f.background->release(1);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.desktop.frontQueries, contextReads);  // routing did not look at the context again

    auto plans = f.runner->plans();
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].executable, "/opt/fake/browser");
    EXPECT_EQ(plans[0].arguments.back(), "https://example.org/early");

    const LogEntry* routed = entryFor(model, "https://example.org/early");
    ASSERT_NE(routed, nullptr);
    EXPECT_EQ(routed->status, DecisionStatus::routed);
    EXPECT_EQ(routed->sourceApp, "org.gnome.Terminal");
    EXPECT_EQ(routed->sourceWindow, "Term");
    ASSERT_TRUE(routed->target);
    EXPECT_EQ(routed->target->browser, "fakebrowser");

    // The undecided link waits in the picker queue, still pending in the log.
    ASSERT_EQ(f.picker->held().size(), 1u);
    EXPECT_EQ(f.picker->held()[0].url.absoluteString(), "https://other.example/pick-me");
    EXPECT_EQ(entryFor(model, "https://other.example/pick-me")->status, DecisionStatus::pending);
    EXPECT_EQ(model.routing().recent().size(), 2u);
}

// Whether the screen is locked is a question over the session bus: asked only for a link
// that would go to the picker, which on a locked screen opens in the first choice instead.
TEST(AppModel, AsksWhetherTheScreenIsLockedOnlyForLinksBoundForThePicker) {
    ModelFixture f;
    f.ruleFor("example.org");
    f.desktop.locked = true;
    auto& model = f.make();
    model.start();
    ASSERT_TRUE(f.settle());

    model.routing().receive({.url = url("https://example.org/by-rule")});
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.desktop.lockQueries, 0);
    model.routing().receive({.url = url("https://other.example/undecided")});
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.desktop.lockQueries, 1);

    auto plans = f.runner->plans();
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[1].arguments.back(), "https://other.example/undecided");
    EXPECT_TRUE(f.picker->held().empty());
    const LogEntry* opened = entryFor(model, "https://other.example/undecided");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->status, DecisionStatus::routed);
    EXPECT_EQ(opened->reason, "screen locked: best suggestion");
}

// A first index build held up (by a browser file that stops its reader, say): once it
// has had its time, the links go on without the signals and the index names the source
// still being read; the build's own index replaces that when it ends.
TEST(AppModel, LinksGoOnWithoutSignalsWhenTheFirstIndexTakesTooLong) {
    const SourceIssue history{BrowserTarget{"fakebrowser", "Default"}, SignalSource::history, "/p/Default/History"};
    std::unique_ptr<ModelFixture> f;
    // The limit has to strike while the build is under way, not before it has begun.
    const bool named = qgtest::withLimitLongEnoughToStart(50ms, [&](std::chrono::milliseconds limit) {
        if (f) f->background->release(1);
        f = std::make_unique<ModelFixture>();
        f->ruleFor("example.org");
        f->background->gated = true;
        f->background->reading = history;
        f->firstIndexLimit = limit;
        f->make().start();
        f->model->routing().receive({.url = url("https://example.org/waited")});
        EXPECT_TRUE(waitFor([&] { return f->model->routing().initialIndexReady(); }));
        return !f->model->routing().index().issues.empty();
    });
    ASSERT_TRUE(named);
    auto& model = *f->model;
    ASSERT_TRUE(waitFor([&] { return f->runner->plans().size() == 1; }));
    EXPECT_EQ(f->runner->plans()[0].arguments.back(), "https://example.org/waited");
    EXPECT_EQ(f->background->builds(), 1);  // still held
    const auto& issues = model.routing().index().issues;
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].target, history.target);
    EXPECT_EQ(issues[0].source, SignalSource::history);
    EXPECT_THAT(issues[0].message, StartsWith("/p/Default/History was not read within "));
    EXPECT_FALSE(model.routing().index().builtAt);

    f->background->release(1);
    ASSERT_TRUE(f->settle());
    EXPECT_TRUE(model.routing().index().issues.empty());
    EXPECT_EQ(model.routing().index().domains.count("build1.example"), 1u);
}

TEST(AppModel, CommandURLsRouteOrPickEachLink) {
    ModelFixture f;
    f.ruleFor("example.org");
    auto& model = f.make();
    auto pick = AppURLCommand::parse(url("quillgate://pick?url=https://example.org/1&url=https://example.org/2"));
    auto open = AppURLCommand::parse(url("quillgate://open?url=https://example.org/3"));
    auto settings = AppURLCommand::parse(url("quillgate://settings"));
    ASSERT_TRUE(pick && open && settings);

    model.start();
    model.handle(*pick, std::string("com.example.Mail"));
    model.handle(*open, std::nullopt);
    model.handle(*settings, std::nullopt);
    EXPECT_EQ(f.settingsWindow->shown, 1);
    // The hot keys' commands run the shell's actions after the event that asked for them.
    std::vector<std::string> ran;
    model.handle(*AppURLCommand::parse(url("quillgate://launcher")), std::nullopt);
    model.setHotKeyCommands([&] { ran.push_back("launcher"); }, [&] { ran.push_back("bounce"); });
    model.handle(*AppURLCommand::parse(url("quillgate://bounce")), std::nullopt);
    model.handle(*AppURLCommand::parse(url("quillgate://launcher")), std::nullopt);
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(waitFor([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"launcher", "bounce", "launcher"}));

    // "pick" always asks, in order, even though a rule would decide.
    ASSERT_EQ(f.picker->held().size(), 2u);
    EXPECT_EQ(f.picker->held()[0].url.absoluteString(), "https://example.org/1");
    EXPECT_EQ(f.picker->held()[1].url.absoluteString(), "https://example.org/2");
    EXPECT_EQ(f.picker->held()[0].sourceApp, "com.example.Mail");
    ASSERT_EQ(f.runner->plans().size(), 1u);
    EXPECT_EQ(f.runner->plans()[0].arguments.back(), "https://example.org/3");
}

TEST(AppModel, OffersAgainWhatAnEarlierRunLeftUndecided) {
    ModelFixture f;
    const auto now = std::chrono::system_clock::now();
    UUID old, recent, later;
    {
        DecisionLog earlier(f.paths().log(), 30, true);
        old = earlier.record({url("https://old.example/"), std::nullopt, std::nullopt, now - 25h});
        recent = earlier.record({url("https://recent.example/"), std::string("org.app"), std::nullopt, now - 2h});
        later = earlier.record({url("https://later.example/"), std::nullopt, std::nullopt, now + 1h});
    }
    auto& model = f.make();
    model.start();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(waitFor([&] {
        return entryFor(model, "https://old.example/") &&
               entryFor(model, "https://old.example/")->status != DecisionStatus::pending;
    }));

    const LogEntry* expired = entryFor(model, "https://old.example/");
    EXPECT_EQ(expired->status, DecisionStatus::cancelled);
    ASSERT_FALSE(expired->trace.empty());
    EXPECT_EQ(expired->trace.back(), "expired before it could be offered again");
    EXPECT_EQ(expired->target, std::nullopt);

    // The recent one is offered under its own log entry; the one after this start is left alone.
    ASSERT_EQ(f.picker->held().size(), 1u);
    EXPECT_EQ(f.picker->held()[0].id, recent);
    EXPECT_EQ(f.picker->held()[0].sourceApp, "org.app");
    EXPECT_EQ(entryFor(model, "https://recent.example/")->status, DecisionStatus::pending);
    EXPECT_EQ(entryFor(model, "https://later.example/")->status, DecisionStatus::pending);
    EXPECT_EQ(model.routing().entries().size(), 3u);  // no new entry was recorded for the offer
}

TEST(AppModel, AnOlderIndexBuildNeverReplacesANewerOne) {
    ModelFixture f;
    f.background->gated = true;
    auto& model = f.make();
    model.start();
    ASSERT_TRUE(f.background->waitForBuilds(1));
    bool secondDone = false;
    model.routing().rebuildIndex([&] { secondDone = true; });
    ASSERT_TRUE(f.background->waitForBuilds(2));

    int notified = 0;
    QObject::connect(&model.routing(), &RoutingHost::indexChanged, [&] { ++notified; });
    f.background->release(2);
    ASSERT_TRUE(waitFor([&] { return secondDone; }));
    EXPECT_EQ(model.routing().index().domains.count("build2.example"), 1u);

    f.background->release(1);
    ASSERT_TRUE(f.settle());  // also what the router's thread was handed: the index it holds
    EXPECT_EQ(model.routing().index().domains.count("build2.example"), 1u);
    EXPECT_EQ(model.routing().router()->state().index->domains.count("build2.example"), 1u);
    EXPECT_EQ(notified, 1);
}

// With "always ask" on, a guess (here: signed in to the site in one browser) is put to the
// picker; a picker nobody can see is not asked, and the guess opens as a rule's decision
// would, also after the settings have changed.
TEST(AppModel, AGuessOpensWhenNoPickerCanBeSeen) {
    for (const bool canAsk : {true, false}) {
        SCOPED_TRACE(canAsk ? "picker on a screen" : "no screen");
        ModelFixture f;
        f.background->signals.domains["signal.example"].sessions[BrowserTarget{"fakebrowser"}] = SessionLevel::strong;
        auto& model = f.make();
        f.picker->answerable = canAsk;
        model.start();
        ASSERT_TRUE(f.settle());

        const std::string links[] = {"https://www.signal.example/inbox", "https://signal.example/later"};
        model.routing().receive({.url = url(links[0])});
        ASSERT_TRUE(f.settle());
        model.updateSettings([](AppSettings& s) { s.stripTracking = !s.stripTracking; });
        model.routing().receive({.url = url(links[1])});
        ASSERT_TRUE(f.settle());

        for (const auto& link : links) {
            const LogEntry* entry = entryFor(model, link);
            ASSERT_NE(entry, nullptr) << link;
            EXPECT_EQ(entry->status, canAsk ? DecisionStatus::pending : DecisionStatus::routed) << link;
            if (!canAsk) {
                EXPECT_EQ(entry->reason, std::optional<std::string>("signed in to signal.example"));
            }
        }
        const auto plans = f.runner->plans();
        if (canAsk) {
            EXPECT_TRUE(plans.empty());
            ASSERT_EQ(f.picker->held().size(), 2u);
            EXPECT_EQ(f.picker->held()[0].candidates.front().target.browser, "fakebrowser");
        } else {
            EXPECT_TRUE(f.picker->held().empty());
            ASSERT_EQ(plans.size(), 2u);
            EXPECT_EQ(plans[0].arguments.back(), links[0]);
            EXPECT_EQ(plans[1].arguments.back(), links[1]);
        }
    }
}

// Windows that come of their own accord while a picker is up (a failure, the settings
// window asked for by a command link) wait until it is done: taking the focus would
// cancel it.
TEST(AppModel, OwnWindowsWaitWhileAPickerIsUp) {
    ModelFixture f;
    f.panel = true;
    auto& model = f.make();
    model.start();
    ASSERT_TRUE(f.settle());
    auto& picker = dynamic_cast<PanelPickerQueue&>(model.picker()).controller();
    model.handle(*AppURLCommand::parse(url("quillgate://pick?url=https://one.example/")), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return picker.panel() && picker.panel()->isVisible(); }));

    model.alerts().showFailure("Could not open https://two.example/", "no such program");
    model.handle(*AppURLCommand::parse(url("quillgate://settings")), std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.alerts->shown.empty());
    EXPECT_EQ(f.settingsWindow->shown, 0);
    ASSERT_TRUE(picker.panel() && picker.panel()->isVisible());

    picker.choose(0, false, false);
    ASSERT_TRUE(waitFor([&] { return f.settingsWindow->shown == 1 && !f.alerts->shown.empty(); }));
    EXPECT_EQ(f.alerts->shown,
              (std::vector<std::string>{"failure: Could not open https://two.example/ | no such program"}));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(entryFor(model, "https://one.example/")->status, DecisionStatus::picked);
}

// A picker the desktop closes is no answer of the user's: its link is logged as cancelled
// with a note, and a notification says where it waits.
TEST(AppModel, APickerTheDesktopClosesLeavesItsLinkInTheRecentLinksAndSaysSo) {
    ModelFixture f;
    f.panel = true;
    auto& model = f.make();
    model.start();
    ASSERT_TRUE(f.settle());
    auto& picker = dynamic_cast<PanelPickerQueue&>(model.picker()).controller();
    model.handle(*AppURLCommand::parse(url("quillgate://pick?url=https://one.example/")), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return picker.panel() && picker.panel()->isVisible(); }));
    picker.panel()->close();
    ASSERT_TRUE(waitFor([&] {
        auto entry = entryFor(model, "https://one.example/");
        return entry && entry->status == DecisionStatus::cancelled;
    }));
    EXPECT_EQ(entryFor(model, "https://one.example/")->trace.back(), "the picker was closed without a choice");
    EXPECT_THAT(f.notifier->shown,
                testing::ElementsAre("A link was not opened | The picker for one.example closed before a browser "
                                     "was chosen. The link waits under Recent Links in QuillGate's tray menu."));
}

// Two browsers of one program are told apart by the data folder on the running process's command line.
TEST(AppModel, KnowsWhichCatalogBrowserIsInFront) {
    ModelFixture f;
    const auto work = (f.dir / "work-profile").string();
    f.write("browsers.json", R"([{"id": "work-browser", "name": "Work", "family": "chromium",
        "appPath": "/opt/fake/browser", "dataDir": ")" +
                                 work + R"(", "explicitUserDataDir": true}])");
    pid_t child = fork();
    if (child == 0) {
        const std::string flag = "--user-data-dir=" + work;
        execl("/usr/bin/python3", "python3", "-c", "import time; time.sleep(30)", flag.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(waitFor([&] {
        return qgtest::readFile("/proc/" + std::to_string(child) + "/cmdline").find("--user") != std::string::npos;
    }));
    auto& model = f.make();
    f.desktop.front = RunningApp{child, std::string("fakebrowser")};
    model.start();
    EXPECT_EQ(model.services().context().lastUsedBrowser(), "work-browser");
    f.desktop.front = RunningApp{getpid(), std::string("fakebrowser")};
    EXPECT_EQ(model.services().context().snapshot().frontmostBrowser, "fakebrowser");
    f.desktop.front = RunningApp{getpid(), std::string("org.gnome.Terminal")};
    EXPECT_EQ(model.services().context().snapshot().frontmostBrowser, std::nullopt);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

TEST(AppModel, SourceNamesAndSummaries) {
    ModelFixture f;
    auto& model = f.make();
    f.desktop.names = {{"org.gnome.Terminal", "Terminal"}};

    EXPECT_EQ(model.outcomes().sourceApp(std::nullopt), std::nullopt);
    // Our own programs are named as people know them, whether or not their entries are found.
    const std::pair<const char*, const char*> names[] = {
        {"com.k7w.quillgate", "QuillGate launcher"},
        {"com.k7w.quillgate.share", "quillgate-share"},
        {"quillgate-action", "A script (quillgate action)"},
        {"com.apple.shortcuts", "A script (quillgate action)"},  // as older logs name it
        {"org.gnome.Terminal", "Terminal"},
        {"org.not.Installed", "org.not.Installed"},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(model.outcomes().sourceApp(std::string(id))->name, name) << id;
    f.desktop.names["com.k7w.quillgate.share"] = "Open with QuillGate";
    EXPECT_EQ(model.outcomes().sourceApp(std::string("com.k7w.quillgate.share"))->name, "Open with QuillGate");

    const std::optional<std::string> terminal("org.gnome.Terminal");
    EXPECT_EQ(model.outcomes().sourceSummary(terminal, std::nullopt), "Terminal");
    EXPECT_EQ(model.outcomes().sourceSummary(terminal, std::string("")), "Terminal");  // no label for an empty title
    auto label = WindowTitle::derive("Inbox - Mail", terminal);
    ASSERT_TRUE(label);
    EXPECT_EQ(model.outcomes().sourceSummary(terminal, std::string("Inbox - Mail")), "Terminal \u00B7 " + label->label);
    EXPECT_EQ(model.outcomes().sourceSummary(std::nullopt, std::string("Inbox - Mail")), std::nullopt);
}

TEST(InterfaceFlags, KeepsFlagsAndDates) {
    qgtest::TempDir dir;
    const auto file = QString::fromStdString((dir / "defaults.conf").string());
    const auto when = Time::fromReferenceSeconds(818900000.5);
    {
        InterfaceFlags defaults(file);
        EXPECT_FALSE(defaults.boolValue(InterfaceFlags::welcomeDismissed));
        EXPECT_EQ(defaults.date(InterfaceFlags::lastCrashReportCheck), std::nullopt);
        defaults.setBool(InterfaceFlags::welcomeDismissed, true);
        defaults.setDate(InterfaceFlags::lastCrashReportCheck, when);
    }
    InterfaceFlags again(file);
    EXPECT_TRUE(again.boolValue(InterfaceFlags::welcomeDismissed));
    EXPECT_EQ(again.date(InterfaceFlags::lastCrashReportCheck), when);
}

TEST(AppModel, ReopenElsewhereOffersTheLinkAsANewEntry) {
    ModelFixture f;
    f.ruleFor("example.org");
    auto& model = f.make();
    model.start();
    model.handle(*AppURLCommand::parse(url("quillgate://open?url=https://example.org/again")), std::nullopt);
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(model.routing().entries().size(), 1u);
    const LogEntry first = model.routing().entries().front();

    model.reopenElsewhere(first);
    ASSERT_TRUE(f.settle());
    model.routing().refreshLog();
    ASSERT_TRUE(waitFor([&] { return model.routing().entries().size() == 2u; }));
    ASSERT_EQ(f.picker->held().size(), 1u);
    EXPECT_EQ(f.picker->held()[0].url.absoluteString(), "https://example.org/again");
    EXPECT_NE(f.picker->held()[0].id, first.id);
    // The first entry stays as it was.
    const auto& entries = model.routing().entries();
    auto kept = std::find_if(entries.begin(), entries.end(), [&](const LogEntry& e) { return e.id == first.id; });
    ASSERT_NE(kept, entries.end());
    EXPECT_EQ(kept->status, first.status);
}

// The notice of links not kept across a crash says what kept the inbox from being
// written, where the links are kept instead, or that they are not taken, and waits for
// free space only when the disk is full.
TEST(ModelConfigTexts, UnkeptLinksSayWhatHappened) {
    const std::filesystem::path inbox = "/data/inbox.json";
    const std::vector<std::pair<int, std::string>> cases = {
        {ENOSPC, "disk of the data folder is full"},
        {EDQUOT, "disk of the data folder is full"},
        {EROFS, "read-only"},
        {EIO, "reported an error"},
        {EACCES, "may not write"},
        {0, "Until the data folder can be written again"},
    };
    for (const auto& [code, said] : cases) {
        SCOPED_TRACE(code);
        for (const std::filesystem::path keptIn : {"/run/instance.inbox", ""}) {
            const auto text =
                ModelConfig::unkeptLinksText(inbox, "Could not write /data/inbox.json: why", code, keptIn);
            EXPECT_THAT(text, HasSubstr(said));
            EXPECT_THAT(text, HasSubstr("Could not write /data/inbox.json: why"));
            EXPECT_THAT(text, HasSubstr("File: /data/inbox.json"));
            EXPECT_EQ(text.find("free space") != std::string::npos, code == ENOSPC || code == EDQUOT);
            EXPECT_EQ(text.find("kept in /run/instance.inbox") != std::string::npos, !keptIn.empty());
            EXPECT_EQ(text.find("links are not taken") != std::string::npos, keptIn.empty());
        }
    }
}
