#include "Routing/Router.hpp"

#include "Support/AtomicFile.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"
#include "support/RecordingRunner.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

using namespace qg;
using ::testing::Contains;
using ::testing::StartsWith;
namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

struct Fixture : ::testing::Test {
    qgtest::TempDir dir{"qg-router"};
    std::shared_ptr<qgtest::RecordingRunner> runner = std::make_shared<qgtest::RecordingRunner>();
    std::shared_ptr<DecisionLog> log;
    std::shared_ptr<RulesStore> store;
    std::unique_ptr<Router> router;

    void SetUp() override {
        log = std::make_shared<DecisionLog>(dir / "log.json", 30, true);
        start(RuleSet{});
    }
    void TearDown() override {
        router.reset();
        log.reset();  // the log's last write ends before the folder goes
    }

    void start(RuleSet rules, AppSettings settings = AppSettings{}) {
        store = std::make_shared<RulesStore>(dir / "rules.json", rules);
        RouterState state{qgtest::linuxBrowsers(), rules, std::make_shared<const SignalIndex>(), settings, {}};
        router = std::make_unique<Router>(state, log, runner, nullptr, store);
    }
    static RuleSet rulesFrom(const std::string& json) { return nlohmann::json::parse(json).get<RuleSet>(); }
    static LinkRequest request(const std::string& url, std::optional<std::string> window = std::nullopt) {
        return {*URL::parse(url), std::string("org.example.chat"), std::move(window), std::chrono::system_clock::now()};
    }
    static RoutingContext context(bool locked = false) {
        RoutingContext c{{}, {}, {}, std::chrono::system_clock::now(), Calendar{"UTC"}};
        c.screen = ScreenState(locked);
        return c;
    }
    std::vector<std::string> browsers(const PickerRequest& r) {
        std::vector<std::string> out;
        for (const auto& c : r.candidates) out.push_back(c.target.description());
        return out;
    }
};

const char* exampleRule = R"({"version":1,"rules":[{"id":"R1","name":"Example in Firefox","enabled":true,
    "match":{"host":"*.example.org"},"action":{"open":{"browser":"firefox-esr"}}}]})";

}  // namespace

TEST_F(Fixture, RuleOpensTheLinkDirectlyAndLogsIt) {
    start(rulesFrom(exampleRule));
    auto result = router->handle(request("https://www.example.org/a?utm_source=x&id=7", "Chat — #general"), context(),
                                 false, ClickOverride::none());
    ASSERT_TRUE(result.opened());
    EXPECT_EQ(result.opened()->target, RouteTarget::open(BrowserTarget{"firefox-esr"}));
    ASSERT_EQ(runner->plans().size(), 1u);
    EXPECT_EQ(runner->plans()[0].executable, "/usr/bin/firefox-esr");
    EXPECT_EQ(runner->plans()[0].arguments, (std::vector<std::string>{"--new-tab", "https://www.example.org/a?id=7"}));

    auto entry = log->entry(result.opened()->id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->status, DecisionStatus::routed);
    EXPECT_EQ(entry->url.absoluteString(), "https://www.example.org/a?id=7");
    EXPECT_EQ(entry->target, BrowserTarget{"firefox-esr"});
    EXPECT_EQ(entry->ruleID, "R1");
    ASSERT_GE(entry->trace.size(), 3u);
    EXPECT_EQ(entry->trace[0], "[source] window “Chat — #general” in org.example.chat");
    EXPECT_EQ(entry->trace[1], "[tracking] removed: utm_source");
    EXPECT_THAT(entry->trace[2], StartsWith("[rules] decided: "));
}

// A link a rule decides is not opened when its opening cannot be noted on disk (the note of
// openings cannot grow, as on a full disk, and there is no spare note): a start after a stop
// would open it a second time. It goes to the picker, which says why, and opens where the
// user chooses.
TEST_F(Fixture, ALinkWhoseOpeningCannotBeNotedIsAskedAbout) {
    constexpr size_t limit = 64 << 10;
    const auto folder = dir / "full";
    qgtest::writeFile(folder / "log.json.opening", std::string(limit + 100, ' ') + "\n");
    // The child below starts threads of its own; the fixture's end theirs first, so that
    // nothing runs beside the fork.
    router.reset();
    log.reset();
    const int status = qgtest::withFilesLimitedTo(limit, [&] {
        auto full = std::make_shared<DecisionLog>(folder / "log.json", 30, true);
        const auto rules = rulesFrom(exampleRule);
        RouterState state{qgtest::linuxBrowsers(), rules, std::make_shared<const SignalIndex>(), AppSettings{}, {}};
        Router router(state, full, runner, nullptr, store);
        auto result = router.handle(request("https://www.example.org/a"), context(), false, ClickOverride::none());
        if (!result.pick() || !runner->plans().empty()) return 1;
        const auto& pick = *result.pick();
        if (!pick.note || pick.note->find("could not note on disk") == std::string::npos) return 2;
        if (full->entry(pick.id)->status != DecisionStatus::pending) return 3;
        router.choose(pick.id, {.url = pick.url, .target = BrowserTarget{"chromium"}});
        if (runner->plans().size() != 1 || full->entry(pick.id)->status != DecisionStatus::picked) return 4;
        std::_Exit(0);  // as if killed: nothing more is written
    });
    EXPECT_EQ(status, 0);
}

// A link that may be open already (its kept hand-off came back after a stop, and whether a
// browser got it is not known) is asked about even where a rule decides it, and its entry
// says why from the start, so that a later start offers it with the same note.
TEST_F(Fixture, ALinkThatMayBeOpenAlreadyIsAskedAbout) {
    start(rulesFrom(exampleRule));
    auto link = request("https://www.example.org/a");
    link.mayBeOpen = true;
    auto result = router->handle(link, context(true), false, ClickOverride::none());
    ASSERT_TRUE(result.pick());
    EXPECT_TRUE(runner->plans().empty());
    EXPECT_EQ(result.pick()->note, DecisionLog::mayBeOpenNote());
    const auto entry = log->entry(result.pick()->id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->status, DecisionStatus::pending);
    EXPECT_EQ(entry->reason, DecisionLog::mayBeOpenReason());
    EXPECT_EQ(router->offer(*entry, context(), false).note, DecisionLog::mayBeOpenNote());
}

// The options of the rule that decided a link are those it is opened with, also when
// another rule of the set carries the same id.
TEST_F(Fixture, TheDecidingRulesOptionsApply) {
    const char* rules = R"({"version":1,"rules":[
        {"id":"R1","name":"Other in a window","enabled":true,"match":{"host":"*.other.test"},
         "action":{"open":{"browser":"firefox-esr"},"newWindow":true}},
        {"id":"R1","name":"Example in a tab","enabled":true,"match":{"host":"*.example.org"},
         "action":{"open":{"browser":"firefox-esr"}}},
        {"id":"R2","name":"Net in a window","enabled":true,"match":{"host":"*.example.net"},
         "action":{"open":{"browser":"firefox-esr"},"newWindow":true}}]})";
    start(rulesFrom(rules));
    for (const auto& [url, option] : std::vector<std::pair<std::string, std::string>>{
             {"https://www.example.org/", "--new-tab"}, {"https://www.example.net/", "--new-window"}}) {
        ASSERT_TRUE(router->handle(request(url), context(), false, ClickOverride::none()).opened()) << url;
        EXPECT_EQ(runner->plans().back().arguments, (std::vector<std::string>{option, url}));
    }
}

TEST_F(Fixture, UndecidedLinkBecomesAPickerRequestWithEveryVisibleTarget) {
    auto result = router->handle(request("https://unknown.example.net/"), context(), false, ClickOverride::none());
    ASSERT_TRUE(result.pick());
    EXPECT_EQ(browsers(*result.pick()), (std::vector<std::string>{"chromium", "firefox-esr", "surf"}));
    EXPECT_TRUE(runner->plans().empty());
    EXPECT_EQ(log->entry(result.pick()->id)->status, DecisionStatus::pending);
}

TEST_F(Fixture, ChooseWithRememberSavesTheRuleFirstThenLaunchesAndLogsPicked) {
    auto pick = *router->handle(request("https://docs.example.com/x"), context(), false, ClickOverride::none()).pick();
    auto now = std::chrono::system_clock::now();
    router->choose(pick.id, {.url = pick.url,
                             .target = BrowserTarget{"chromium"},
                             .remember = RememberScope::domain(),
                             .duration = RememberDuration::defaults().front(),
                             .now = now,
                             .calendar = Calendar{"UTC"}});
    auto saved = RuleSet::load(dir / "rules.json");
    ASSERT_EQ(saved.rules.size(), 1u);
    EXPECT_TRUE(saved.rules[0].expiresAt);
    EXPECT_EQ(router->state().rules.rules.at(0).id, saved.rules[0].id);
    auto entry = log->entry(pick.id);
    EXPECT_EQ(entry->status, DecisionStatus::picked);
    EXPECT_EQ(entry->reason, "picked");
    // The choice's lines follow those of the handling.
    auto created = std::find_if(entry->trace.begin(), entry->trace.end(),
                                [](const std::string& line) { return line.rfind("rule created: ", 0) == 0; });
    ASSERT_NE(created, entry->trace.end());
    EXPECT_THAT(*created, HasSubstr(", expires "));
    ASSERT_EQ(runner->plans().size(), 1u);
    EXPECT_EQ(runner->plans()[0].arguments.back(), "https://docs.example.com/x");

    // The next link of that domain is decided by the new rule.
    auto again = router->handle(request("https://www.example.com/y"), context(), false, ClickOverride::none());
    EXPECT_TRUE(again.opened());
}

TEST_F(Fixture, TheActivationTokenGoesToTheBrowserDecidedOrToThePickerAndThenTheBrowserChosen) {
    using Variables = std::vector<std::pair<std::string, std::string>>;
    const Variables given{{"XDG_ACTIVATION_TOKEN", "given"}, {"DESKTOP_STARTUP_ID", "given"}};
    start(rulesFrom(exampleRule));
    auto activated = context();
    activated.activationToken = "given";
    ASSERT_TRUE(router->handle(request("https://www.example.org/"), activated, false, ClickOverride::none()).opened());
    auto pick = *router->handle(request("https://docs.example.com/x"), activated, false, ClickOverride::none()).pick();
    EXPECT_EQ(pick.activationToken, "given");
    // A choice has a token of its own (the picker's): the one given was spent on the picker.
    router->choose(pick.id, {.url = pick.url, .target = BrowserTarget{"chromium"}, .activationToken = "fresh"});
    // Without one, nothing is passed on, and nothing lingers from the launch before.
    router->handle(request("https://www.example.org/b"), context(), false, ClickOverride::none());
    auto plans = runner->plans();
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[0].environment, given);
    EXPECT_EQ(plans[1].environment, (Variables{{"XDG_ACTIVATION_TOKEN", "fresh"}, {"DESKTOP_STARTUP_ID", "fresh"}}));
    EXPECT_TRUE(plans[2].environment.empty());
}

TEST_F(Fixture, RememberingAChoiceAgainKeepsTheRuleMadeBefore) {
    std::optional<Rule> first;
    for (int i = 0; i < 2; ++i) {
        auto pick =
            *router->handle(request("https://docs.example.com/x"), context(), true, ClickOverride::none()).pick();
        router->choose(pick.id, {.url = pick.url,
                                 .target = BrowserTarget{"chromium"},
                                 .remember = RememberScope::domain(),
                                 .calendar = Calendar{"UTC"}});
        auto saved = RuleSet::load(dir / "rules.json");
        ASSERT_EQ(saved.rules.size(), 1u);
        if (!first) {
            first = saved.rules[0];
            continue;
        }
        EXPECT_EQ(saved.rules[0], *first);
        EXPECT_EQ(router->state().rules.rules, saved.rules);
        auto trace = log->entry(pick.id)->trace;
        EXPECT_THAT(trace, Contains("rule kept: " + first->name + " (already remembered)"));
    }
}

// The program stopping while a link is being opened (the copy of the data folder
// taken then is what the next start finds): once the browser has started the link is
// completed with a note, not offered again; before that it is offered again.
TEST_F(Fixture, ALinkBeingOpenedWhenTheProgramStopsIsNotOfferedAgain) {
    start(rulesFrom(exampleRule));
    const fs::path stopped = dir.path.string() + "-stopped", beforeStart = dir.path.string() + "-before";
    auto copyTo = [&](const fs::path& copy) {
        log->flush();  // the worst case: the pending entry is on disk
        fs::remove_all(copy);
        fs::copy(dir.path, copy, fs::copy_options::recursive);
    };
    runner->during = [&] { copyTo(beforeStart); };
    runner->afterStart = [&] { copyTo(stopped); };
    struct Case {
        std::string name;
        std::function<UUID()> open;
        DecisionStatus status;
        BrowserTarget target;
    };
    const std::vector<Case> cases = {
        {"routed by a rule",
         [&] {
             return router->handle(request("https://example.org/a"), context(), false, ClickOverride::none())
                 .opened()
                 ->id;
         },
         DecisionStatus::routed, BrowserTarget{"firefox-esr"}},
        {"picked",
         [&] {
             auto pick =
                 *router->handle(request("https://b.example.net/"), context(), false, ClickOverride::none()).pick();
             router->choose(pick.id, {.url = pick.url, .target = BrowserTarget{"chromium"}});
             return pick.id;
         },
         DecisionStatus::picked, BrowserTarget{"chromium"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UUID id = c.open();
        DecisionLog next(stopped / "log.json", 30, true);
        EXPECT_TRUE(next.unrouted().empty());
        auto entry = next.entry(id);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->status, c.status);
        EXPECT_EQ(entry->target, c.target);
        EXPECT_EQ(entry->trace.back(),
                  "[restart] QuillGate stopped while the link was being opened; not offered again");

        DecisionLog early(beforeStart / "log.json", 30, true);
        auto unrouted = early.unrouted();
        ASSERT_EQ(unrouted.size(), 1u);
        EXPECT_EQ(unrouted[0].id, id);
        EXPECT_EQ(unrouted[0].trace.back(), DecisionLog::offeredAgainLine());
    }
    fs::remove_all(stopped);
    fs::remove_all(beforeStart);
}

TEST_F(Fixture, PrivateChoiceIsNeverRemembered) {
    auto pick = *router->handle(request("https://news.example.com/"), context(), false, ClickOverride::none()).pick();
    router->choose(
        pick.id,
        {.url = pick.url, .target = BrowserTarget{"chromium"}, .remember = RememberScope::host(), .privateMode = true});
    EXPECT_FALSE(fs::exists(dir / "rules.json"));
    auto trace = log->entry(pick.id)->trace;
    EXPECT_THAT(trace, Contains("private window: nothing remembered"));
    EXPECT_EQ(log->entry(pick.id)->target, (BrowserTarget{"chromium", {}, {}, true}));
    EXPECT_EQ(runner->plans().at(0).arguments, (std::vector<std::string>{"--incognito", "https://news.example.com/"}));
}

TEST_F(Fixture, CancelLogsCancelledWithItsNote) {
    auto pick = *router->handle(request("https://a.example.net/"), context(), false, ClickOverride::none()).pick();
    router->cancel(pick.id, std::string("closed by the user"));
    auto entry = log->entry(pick.id);
    EXPECT_EQ(entry->status, DecisionStatus::cancelled);
    EXPECT_EQ(entry->trace.back(), "closed by the user");
}

TEST_F(Fixture, LookalikeHostGoesToThePickerWithItsFindingEvenWhenARuleDecides) {
    start(rulesFrom(R"({"version":1,"rules":[{"id":"R","name":"all","enabled":true,"match":{"urlRegex":"."},
        "action":{"open":{"browser":"chromium"}}}]})"));
    // "раураl.com": Cyrillic letters that look like a Latin name.
    auto result = router->handle(request("https://\xD1\x80\xD0\xB0\xD1\x83\xD1\x80\xD0\xB0l.com/login"), context(true),
                                 false, ClickOverride::none());
    ASSERT_TRUE(result.pick());
    EXPECT_TRUE(runner->plans().empty());
    std::set<std::string> codes;
    for (const auto& f : result.pick()->safety) codes.insert(f.code);
    EXPECT_THAT(codes, Contains("idn"));
    EXPECT_EQ(browsers(*result.pick()).front(), "chromium");
    auto trace = log->entry(result.pick()->id)->trace;
    EXPECT_THAT(trace.back(), StartsWith("[safety] suspicious domain: "));
}

TEST_F(Fixture, LockedScreenOpensTheBestSuggestionInANewForegroundTab) {
    AppSettings settings;
    settings.openIn = OpenIn::newWindow;
    settings.openInBackground = true;
    start(RuleSet{}, settings);
    auto result = router->handle(request("https://plain.example.net/"), context(true), false, ClickOverride::none());
    ASSERT_TRUE(result.opened());
    EXPECT_EQ(result.opened()->reason.stage, "locked");
    EXPECT_EQ(runner->plans().at(0).arguments, (std::vector<std::string>{"https://plain.example.net/"}));
    auto entry = log->entry(result.opened()->id);
    EXPECT_EQ(entry->status, DecisionStatus::routed);
    EXPECT_EQ(entry->reason, "screen locked: best suggestion");
    EXPECT_THAT(entry->trace, Contains("[locked] screen locked: opened the first picker choice"));

    // Asked for the picker explicitly, the locked screen changes nothing.
    EXPECT_TRUE(
        router->handle(request("https://plain.example.net/"), context(true), true, ClickOverride::none()).pick());
}

TEST_F(Fixture, FailingLaunchComesBackAsAPickerRequestWithANote) {
    start(rulesFrom(exampleRule));
    runner->failing.insert("/usr/bin/firefox-esr");
    auto result = router->handle(request("https://example.org/"), context(), false, ClickOverride::none());
    ASSERT_TRUE(result.pick());
    EXPECT_EQ(result.pick()->note, "Could not open in Firefox ESR: /usr/bin/firefox-esr refused");
    EXPECT_EQ(browsers(*result.pick()).size(), 3u);
    auto entry = log->entry(result.pick()->id);
    EXPECT_EQ(entry->status, DecisionStatus::pending);
    EXPECT_EQ(entry->trace.back(), "launch failed: /usr/bin/firefox-esr refused");
}

// A started browser's watch runs without the router: another link is routed meanwhile,
// and an early exit found by the watch still comes back as the picker with its note.
TEST_F(Fixture, ABrowserIsWatchedBesideTheRouter) {
    start(rulesFrom(exampleRule));
    std::promise<void> exitFirst;
    auto exited = exitFirst.get_future().share();
    std::atomic<int> watches{0};
    runner->watch = [&](const LaunchPlan&) {
        if (watches++ > 0) return;  // the second browser stays up
        exited.wait();
        throw std::runtime_error("exited with status 1: no display");
    };
    auto first = std::async(std::launch::async, [&] {
        return router->handle(request("https://example.org/1"), context(), false, ClickOverride::none());
    });
    ASSERT_TRUE(qgtest::waitUntil([&] { return watches.load() > 0; }));
    ASSERT_EQ(watches.load(), 1);
    auto second = std::async(std::launch::async, [&] {
        return router->handle(request("https://example.org/2"), context(), false, ClickOverride::none());
    });
    ASSERT_EQ(second.wait_for(qgtest::patience), std::future_status::ready) << "held by the first watch";
    auto opened = second.get();
    ASSERT_TRUE(opened.opened());
    EXPECT_EQ(log->entry(opened.opened()->id)->status, DecisionStatus::routed);
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    exitFirst.set_value();
    auto failed = first.get();
    ASSERT_TRUE(failed.pick());
    EXPECT_EQ(failed.pick()->note, "Could not open in Firefox ESR: exited with status 1: no display");
    auto entry = log->entry(failed.pick()->id);
    EXPECT_EQ(entry->status, DecisionStatus::pending);
    EXPECT_EQ(entry->trace.back(), "launch failed: exited with status 1: no display");
    EXPECT_EQ(std::count(entry->trace.begin(), entry->trace.end(), entry->trace.front()), 1) << "trace logged twice";
}

// Each launch logs how it went: the trace so far, then the launch's lines or its failure.
TEST_F(Fixture, EveryLaunchLogsHowItWent) {
    runner->failing = {"/usr/bin/chromium"};
    struct Case {
        std::string name;
        std::function<UUID()> launch;
        DecisionStatus status;
        std::optional<BrowserTarget> target;
        std::string last;
    };
    const std::vector<Case> cases = {
        {"locked screen, the first suggestion fails: the picker",
         [&] {
             return router->handle(request("https://a.example.net/"), context(true), false, ClickOverride::none())
                 .pick()
                 ->id;
         },
         DecisionStatus::pending, std::nullopt, "[locked] launch failed: /usr/bin/chromium refused"},
        {"a choice that fails",
         [&] {
             auto pick =
                 *router->handle(request("https://b.example.net/"), context(), false, ClickOverride::none()).pick();
             EXPECT_THROW(router->choose(pick.id, {.url = pick.url, .target = BrowserTarget{"chromium"}}),
                          std::exception);
             return pick.id;
         },
         DecisionStatus::failed, BrowserTarget{"chromium"}, "launch failed: /usr/bin/chromium refused"},
        {"opened directly",
         [&] { return router->open(request("https://c.example.net/"), BrowserTarget{"surf"}, "shortcut"); },
         DecisionStatus::routed, BrowserTarget{"surf"}, "[shortcut] opened directly"},
        {"opened directly, failing",
         [&] {
             std::optional<UUID> id;
             EXPECT_THROW(router->open(request("https://d.example.net/"), BrowserTarget{"chromium"}, "shortcut"),
                          std::exception);
             for (const auto& entry : log->all())
                 if (entry.url.absoluteString() == "https://d.example.net/") id = entry.id;
             return id.value();
         },
         DecisionStatus::failed, BrowserTarget{"chromium"}, "launch failed: /usr/bin/chromium refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = log->entry(c.launch());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->status, c.status);
        EXPECT_EQ(entry->target, c.target);
        ASSERT_FALSE(entry->trace.empty());
        EXPECT_EQ(entry->trace.back(), c.last);
    }
}

TEST_F(Fixture, OverrideOpensWithoutStagesAndPickStillRunsThem) {
    start(rulesFrom(exampleRule));
    auto opened = router->handle(request("https://x.example.net/"), context(), false,
                                 ClickOverride::open(BrowserTarget{"chromium"}));
    ASSERT_TRUE(opened.opened());
    auto trace = log->entry(opened.opened()->id)->trace;
    EXPECT_EQ(trace.at(0), "[alternative] decided: modifier held, rules and signals skipped (0.0 ms)");

    auto picked = router->handle(request("https://example.org/"), context(), false, ClickOverride::pick());
    ASSERT_TRUE(picked.pick());
    EXPECT_EQ(browsers(*picked.pick()).front(), "firefox-esr");  // the rule's target comes first
}

TEST_F(Fixture, DryRunStartsNothingAndTracesTheCommand) {
    AppSettings settings;
    settings.dryRun = true;
    start(rulesFrom(exampleRule), settings);
    auto result = router->handle(request("https://example.org/"), context(), false, ClickOverride::none());
    ASSERT_TRUE(result.opened());
    EXPECT_TRUE(runner->plans().empty());
    EXPECT_EQ(log->entry(result.opened()->id)->trace.back(),
              "dry run: /usr/bin/firefox-esr --new-tab https://example.org/");
}

TEST_F(Fixture, OfferRunsTheSafetyCheckAgain) {
    auto id = log->record(request("https://xn--pypal-4ve.com/"));
    auto offered = router->offer(*log->entry(id), context(), false);
    EXPECT_FALSE(offered.safety.empty());
}

TEST_F(Fixture, ConcurrentRuleChangesAreNotLost) {
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([this, i] {
            store->modify([i](const RuleSet& current) {
                RuleSet next = current;
                Rule r;
                r.id = "W" + std::to_string(i);
                r.name = r.id;
                r.match.value = Matcher::Host{"w" + std::to_string(i) + ".example"};
                r.action = RuleAction(RuleActionKind::ignore());
                next.rules.push_back(r);
                return next;
            });
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(RuleSet::load(dir / "rules.json").rules.size(), 8u);
}
