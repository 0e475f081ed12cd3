/*
 * Drives PickerController with a real panel and a real Router, while launches are only recorded
 * and the rules and log live in a temporary folder. A test gets an undecided request through
 * pick(), hands it to enqueue() and then acts by keys, direct calls or focus changes; the outcome
 * is read from the decision log, the recorded launch plans and the controller's own log lines.
 * What the desktop would tell (pointer, launches, who took the focus) comes from callbacks the
 * fixture sets. The tests at the end need no fixture and check placement arithmetic and logged
 * scope names as plain functions.
 */
#include "app/Picker/PickerController.hpp"

#include "RouterPickerModel.hpp"
#include "TestSupport.hpp"
#include "support/PickerFixtures.hpp"
#include "support/RecordingRunner.hpp"

#include <qpa/qplatformwindow.h>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using namespace qg;
using qgtest::RouterPickerModel;
namespace fs = std::filesystem;

namespace {

// The callbacks set here capture this and read launched and takers when they are called, so a test
// can change the answers while a panel is up. desktopTells is different: it counts at the moment a
// panel is shown.
struct PickerControllerTest : ::testing::Test {
    qgtest::TempDir dir;
    std::shared_ptr<qgtest::RecordingRunner> runner = std::make_shared<qgtest::RecordingRunner>();
    std::shared_ptr<DecisionLog> log;
    std::shared_ptr<Router> router;
    std::shared_ptr<RouterPickerModel> model;
    std::unique_ptr<PickerController> picker;
    std::vector<std::string> messages;
    int beeps = 0;

    void SetUp() override {
        log = std::make_shared<DecisionLog>(dir / "log.json", 30, true);
        auto store = std::make_shared<RulesStore>(dir / "rules.json");
        // No rules to begin with, so the router leaves a link for the user to decide, which pick()
        // relies on.
        RouterState state{
            pickerfixtures::catalog(), RuleSet{}, std::make_shared<const SignalIndex>(), AppSettings{}, {}};
        router = std::make_shared<Router>(state, log, runner, nullptr, store);
        model = std::make_shared<RouterPickerModel>(router, pickerfixtures::environment());
        picker = std::make_unique<PickerController>();
        picker->log = [this](const std::string& m) { messages.push_back(m); };
        picker->beep = [this] { ++beeps; };
        picker->mouse = [] { return QPointF(300, 300); };
        // Every window counts as the user's, and nothing was launched, unless a test says
        // otherwise; without `desktopTells`, the desktop does not tell how the focus went.
        picker->rememberWindows = [this]() -> PickerController::WindowsAtShow {
            // An empty result stands for a desktop that cannot tell how the focus moved; the
            // controller then goes by launchedRecently.
            if (!desktopTells) return {};
            // Each question uses up one answer. With none left the answer is nullopt, which means
            // the user moved the focus, so an unplanned loss of focus cancels.
            return {[this]() -> std::optional<std::string> {
                        if (takers.empty()) return std::nullopt;
                        auto next = takers.front();
                        takers.erase(takers.begin());
                        return next;
                    },
                    nullptr};
        };
        picker->launchedRecently = [this] { return launched; };
    }
    // The answers to "how did the window take the focus?", one per question.
    std::vector<std::optional<std::string>> takers;
    bool desktopTells = true;
    bool launched = false;
    // The picker goes first, while everything its callbacks use still exists: messages and takers
    // are declared after it and would otherwise be destroyed before it.
    void TearDown() override {
        picker.reset();
        router.reset();
        log.reset();
    }

    // A logged, undecided link as the router hands it to the picker.
    PickerRequest pick(const std::string& link) {
        LinkRequest request{*URL::parse(link), std::string("org.example.Chat"), std::nullopt,
                            std::chrono::system_clock::now()};
        RoutingContext context{{}, {}, {}, std::chrono::system_clock::now(), Calendar{"UTC"}};
        // The outcome must be a pick, or the dereference is invalid. Passing the request through
        // handle() is also what puts it into the log, where status() looks for it.
        return *router->handle(request, context, true, ClickOverride::none()).pick();
    }
    // Sent straight to the panel, whichever of its widgets has the focus, and handled before this
    // returns. A failed ASSERT leaves only this helper, not the test.
    void key(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
        ASSERT_TRUE(picker->panel());
        QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
        QApplication::sendEvent(picker->panel(), &press);
    }
    // Types text as the keyboard does: each key to the focused widget, then a turn of the event loop.
    void type(const QString& text) {
        for (QChar c : text) {
            ASSERT_TRUE(picker->panel());
            // Asked anew for each letter, because handling the previous one may have moved the
            // focus.
            QWidget* target = picker->panel()->focusWidget() ? picker->panel()->focusWidget() : picker->panel();
            // Works for letters only: 'x' is 23 after 'a', which gives Key_A + 23 = Key_X.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.toLower().unicode() - 'a'), Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
            QApplication::processEvents();
        }
    }
    DecisionStatus status(const PickerRequest& r) { return log->entry(r.id)->status; }
    // Matches the start of a line only, so "picked" does not match "picker cancelled", and a long
    // message can be given by its first words.
    bool logged(const std::string& prefix) {
        for (const auto& m : messages)
            if (m.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

}  // namespace

TEST_F(PickerControllerTest, QueuedRequestsAreShownOneAtATimeAndEscapeOrLosingFocusCancels) {
    auto first = pick("https://one.example.net/a");
    auto second = pick("https://two.example.net/b");
    picker->enqueue(first, model);
    picker->enqueue(second, model);
    ASSERT_TRUE(picker->panel());
    EXPECT_TRUE(picker->panel()->isVisible());
    // The request on screen stays at the head of the queue until it is decided, so one shown and
    // one waiting make two.
    EXPECT_EQ(picker->queue().size(), 2u);
    EXPECT_EQ(picker->state()->request.id, first.id);
    EXPECT_TRUE(logged("picker shown for " + first.id.text() + " with " + std::to_string(first.candidates.size()) +
                       " candidates"));

    key(Qt::Key_Escape);
    EXPECT_EQ(status(first), DecisionStatus::cancelled);
    EXPECT_TRUE(logged("picker cancelled"));
    ASSERT_TRUE(picker->state());
    EXPECT_EQ(picker->state()->request.id, second.id);
    EXPECT_EQ(picker->queue().size(), 1u);

    // Another window takes the keyboard: the link is cancelled once the grace is over.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(qgtest::waitFor([&] { return !picker->panel(); }));
    EXPECT_EQ(status(second), DecisionStatus::cancelled);
    EXPECT_TRUE(picker->queue().empty());
    EXPECT_TRUE(logged("picker lost the keyboard"));
    // One from Escape and one from the lost focus; a link cancelled twice would make it more.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "picker cancelled"), 2);
}

TEST_F(PickerControllerTest, AMomentWithoutTheKeyboardCancelsNothingAndKeysStillChoose) {
    auto request = pick("https://docs.example.net/x");
    picker->enqueue(request, model);
    ASSERT_TRUE(qgtest::waitFor([&] { return picker->panel()->isActiveWindow(); }));
    // A keyboard joining the seat: the panel loses the keyboard and has it again at once.
    QEvent deactivate(QEvent::WindowDeactivate);
    // Both events are sent without a turn of the event loop in between, so no timer can fire
    // before the panel is active again.
    QCoreApplication::sendEvent(picker->panel(), &deactivate);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(picker->panel(), &activate);
    // The condition never holds, so this simply waits four grace periods: a cancellation set off
    // by the first event would have come by then.
    qgtest::waitFor([] { return false; }, std::chrono::milliseconds(4 * PickerController::focusGraceMs));
    ASSERT_TRUE(picker->panel());
    EXPECT_EQ(status(request), DecisionStatus::pending);
    key(Qt::Key_2, Qt::NoModifier, "2");
    EXPECT_EQ(status(request), DecisionStatus::picked);
    EXPECT_FALSE(logged("picker lost the keyboard"));
}

TEST_F(PickerControllerTest, AWindowThatTakesTheKeyboardByItselfCancelsNothing) {
    auto request = pick("https://docs.example.net/x");
    picker->enqueue(request, model);
    ASSERT_TRUE(qgtest::waitFor([&] { return picker->panel()->isActiveWindow(); }));

    // A browser's first window appears and takes the keyboard, then asks for it again; a
    // window raised right after a launch of ours where the desktop does not tell how the
    // focus went. The panel takes it back each time, and the log says what happened.
    QWidget browser, raised;
    const struct {
        QWidget* window;
        std::optional<std::string> taker;
        bool tells;
        const char* message;
    } steps[] = {
        {&browser, "a new window", true, "picker: keyboard taken by a new window; asking for it back"},
        {&raised, "a window that asked for it", true, "picker: keyboard taken by a window that asked for it; asking"},
        {&browser, std::nullopt, false, "picker: keyboard taken by a window right after a launch"}};
    for (const auto& step : steps) {
        messages.clear();
        // Takes effect for the panel already shown, since the fixture's function reads takers only
        // when asked.
        takers = {step.taker};
        desktopTells = step.tells;
        launched = !step.tells;
        if (!step.tells) {
            // The desktop is asked when a panel appears: this one, shown again.
            picker->cancel();
            request = pick("https://docs.example.net/x");
            picker->enqueue(request, model);
            ASSERT_TRUE(qgtest::waitFor([&] { return picker->panel()->isActiveWindow(); }));
            // Drops the lines that cancelling and showing again have logged, so that the checks
            // below see this step's alone.
            messages.clear();
        }
        step.window->show();
        step.window->activateWindow();
        // Waiting for the two lines in turn lets the event loop run: the loss is noticed first,
        // and the keyboard comes back only after it was asked for.
        ASSERT_TRUE(qgtest::waitFor([&] { return logged(step.message); })) << step.message;
        ASSERT_TRUE(qgtest::waitFor([&] { return logged("picker: keyboard taken back"); })) << step.message;
        ASSERT_TRUE(picker->panel() && picker->panel()->isActiveWindow());
        EXPECT_FALSE(picker->waiting());
        EXPECT_EQ(status(request), DecisionStatus::pending);
        EXPECT_FALSE(logged("picker lost the keyboard"));
    }
    key(Qt::Key_2, Qt::NoModifier, "2");
    EXPECT_EQ(status(request), DecisionStatus::picked);

    // The user's click into a window, which the desktop tells: cancelled, also right after a launch.
    desktopTells = true;
    launched = true;
    // One answer, saying that no window took the focus by itself. It outweighs the recent launch,
    // which alone would have had the panel ask for the keyboard back.
    takers = {std::nullopt};
    auto next = pick("https://docs.example.net/y");
    picker->enqueue(next, model);
    ASSERT_TRUE(qgtest::waitFor([&] { return picker->panel()->isActiveWindow(); }));
    browser.activateWindow();
    ASSERT_TRUE(qgtest::waitFor([&] { return !picker->panel(); }));
    EXPECT_EQ(status(next), DecisionStatus::cancelled);
    EXPECT_TRUE(logged("picker lost the keyboard"));
}

TEST_F(PickerControllerTest, APanelTheDesktopClosesIsCancelledWithANoteAndTheNextShown) {
    auto first = pick("https://one.example.net/a");
    auto second = pick("https://two.example.net/b");
    picker->enqueue(first, model);
    picker->enqueue(second, model);
    picker->panel()->close();
    EXPECT_EQ(status(first), DecisionStatus::cancelled);
    EXPECT_EQ(log->entry(first.id)->trace.back(), "the picker was closed without a choice");
    EXPECT_TRUE(logged("picker closed by the desktop"));
    ASSERT_TRUE(picker->state());
    EXPECT_EQ(picker->state()->request.id, second.id);
}

TEST_F(PickerControllerTest, ThePanelTakesTheFocusWithTheLinksTokenAndTheBrowserGetsAFreshOne) {
    std::vector<std::string> offered;
    picker->offerActivation = [&](const std::string& token) { offered.push_back(token); };
    // Gives no token without a panel, so the check below also shows that the panel still existed
    // when the token was asked for.
    picker->activationForChoice = [](QWidget* panel) { return panel ? std::string("fresh") : std::string(); };
    auto request = pick("https://docs.example.net/x");
    request.activationToken = "given";
    picker->enqueue(request, model);
    EXPECT_EQ(offered, std::vector<std::string>{"given"});
    key(Qt::Key_1, Qt::NoModifier, "1");
    ASSERT_EQ(runner->plans().size(), 1u);
    // Wayland programs read the first variable and X11 startup notification the second, so both
    // carry the same token. The link's "given" must not show up here: it went to the panel.
    const std::vector<std::pair<std::string, std::string>> fresh{{"XDG_ACTIVATION_TOKEN", "fresh"},
                                                                 {"DESKTOP_STARTUP_ID", "fresh"}};
    EXPECT_EQ(runner->plans()[0].environment, fresh);

    // A link without a token shows its panel without one.
    picker->enqueue(pick("https://docs.example.net/y"), model);
    EXPECT_EQ(offered.size(), 1u);
}

TEST_F(PickerControllerTest, DigitOpensThatRowThroughTheRouterAndLogsPicked) {
    auto request = pick("https://docs.example.net/x");
    picker->enqueue(request, model);
    // Rows are numbered from 1 for keys and in the log, but from 0 in choose(): choose(0, ...)
    // logs "picked 1".
    key(Qt::Key_5, Qt::NoModifier, "5");
    ASSERT_EQ(runner->plans().size(), 1u);
    EXPECT_EQ(runner->plans()[0].executable, "/usr/bin/firefox");
    EXPECT_EQ(status(request), DecisionStatus::picked);
    EXPECT_TRUE(logged("picked 5 remember=none private=0"));
    EXPECT_FALSE(picker->panel());
    EXPECT_FALSE(fs::exists(dir / "rules.json"));
}

TEST_F(PickerControllerTest, RememberWithADurationWritesTheRuleWithItsExpiry) {
    auto request = pick("https://docs.example.net/x");
    picker->enqueue(request, model);
    picker->state()->setScopeIndex(static_cast<int>(PickerState::RememberChoice::host));
    picker->state()->setDurationIndex(1);
    // Read before choose(), which ends this pick and with it the state.
    auto duration = picker->state()->duration();
    ASSERT_TRUE(duration);
    picker->choose(0, false, false);
    auto saved = RuleSet::load(dir / "rules.json");
    ASSERT_EQ(saved.rules.size(), 1u);
    EXPECT_TRUE(saved.rules[0].expiresAt.has_value());
    EXPECT_EQ(router->state().rules, saved);
    EXPECT_TRUE(logged("picked 1 remember=host for=" + duration->id() + " private=0"));
}

TEST_F(PickerControllerTest, ChoicesThatCannotBeCarriedOutBeepAndKeepThePickerOpen) {
    auto request = pick("https://docs.example.net/x");
    picker->enqueue(request, model);
    // Kept to show at the end that the refused choices neither closed nor replaced the picker.
    auto* state = picker->state();

    // A private window for a browser without private windows.
    picker->choose(5, false, true);
    EXPECT_EQ(beeps, 1);

    // A pattern that is no regular expression makes no rule.
    state->setScopeIndex(static_cast<int>(PickerState::RememberChoice::pattern));
    state->setCustomPattern("(unclosed");
    picker->choose(0, false, false);
    EXPECT_EQ(beeps, 2);
    // Back to remembering nothing; with the broken pattern still in force, the next refusal could
    // not be put down to the link.
    state->setScopeIndex(static_cast<int>(PickerState::RememberChoice::once));

    // An edited link that is not a web link is not opened in place of the original.
    state->setURLText("ftp://files.example.net/x");
    picker->choose(0, false, false);
    EXPECT_EQ(beeps, 3);
    ASSERT_TRUE(picker->view()->urlField());
    EXPECT_FALSE(picker->view()->urlField()->toolTip().isEmpty());

    EXPECT_TRUE(runner->plans().empty());
    EXPECT_EQ(status(request), DecisionStatus::pending);
    EXPECT_EQ(picker->state(), state);
    EXPECT_FALSE(logged("picked"));

    // A valid edit opens the edited link.
    state->setURLText("https://docs.example.net/y");
    picker->choose(0, false, false);
    ASSERT_EQ(runner->plans().size(), 1u);
    EXPECT_EQ(runner->plans()[0].arguments.back(), "https://docs.example.net/y");
}

TEST_F(PickerControllerTest, OpenInChangedInThePickerBecomesTheSettingAndCopyCancelsWithANote) {
    auto request = pick("https://docs.example.net/x");
    picker->enqueue(request, model);
    picker->state()->setOpenIn(OpenIn::newWindow);
    picker->choose(1, false, false);
    // Changed only by choosing: until then the new value lives in the picker's state.
    EXPECT_EQ(model->settings().openIn, OpenIn::newWindow);

    auto copied = pick("https://docs.example.net/z");
    picker->enqueue(copied, model);
    picker->copyURL();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "https://docs.example.net/z");
    auto entry = log->entry(copied.id);
    EXPECT_EQ(entry->status, DecisionStatus::cancelled);
    EXPECT_TRUE(logged("picker: link copied"));
}

TEST_F(PickerControllerTest, ChoosingAnOpenWindowLeavesTheOpenInSettingAlone) {
    auto request = pick("https://docs.example.net/x");
    picker->enqueue(request, model);
    picker->state()->setOpenIn(OpenIn::newWindow);
    OpenWindows::Entry entry;
    entry.window = OpenWindows::Window("chromium.desktop", 7, "Docs", false, {}, 12, 1);
    entry.browser = "chromium.desktop";
    picker->chooseWindow(entry);
    ASSERT_EQ(model->windowChoices.size(), 1u);
    EXPECT_EQ(model->windowChoices[0].request, request.id);
    EXPECT_EQ(model->windowChoices[0].url, "https://docs.example.net/x");
    EXPECT_EQ(model->windowChoices[0].window, entry.id());
    // Still newTab although the state says newWindow: a link sent to an existing window says
    // nothing about where others should open. An ordinary choose() would have stored the new
    // value.
    EXPECT_EQ(model->settings().openIn, OpenIn::newTab);
    EXPECT_TRUE(logged("picked an open window (12 tabs)"));
    EXPECT_FALSE(picker->panel());
}

TEST_F(PickerControllerTest, TypingIntoTheTextFieldsKeepsEveryLetterAndTheEditedLinkIsOpenedAndLogged) {
    auto request = pick("https://docs.example.net/");
    picker->enqueue(request, model);
    auto* state = picker->state();
    state->setScopeIndex(static_cast<int>(PickerState::RememberChoice::pattern));
    QApplication::processEvents();
    QLineEdit* pattern = nullptr;
    for (auto* field : picker->panel()->findChildren<QLineEdit*>())
        if (field->placeholderText() == "URL regular expression") pattern = field;
    ASSERT_TRUE(pattern && pattern->isVisible());
    pattern->setFocus();
    // Puts the cursor at the end without selecting, so the letters are added and replace nothing.
    pattern->end(false);
    const std::string before = state->customPattern();
    type("xyz");
    EXPECT_EQ(state->customPattern(), before + "xyz");
    // The picker keeps a filter text of its own; letters meant for a field must not also end up
    // there.
    EXPECT_EQ(state->filter(), "");
    state->setScopeIndex(static_cast<int>(PickerState::RememberChoice::once));
    QApplication::processEvents();

    key(Qt::Key_L, Qt::ControlModifier);
    auto* field = picker->view()->urlField();
    field->end(false);
    type("abc");
    EXPECT_EQ(field->text(), "https://docs.example.net/abc");
    EXPECT_EQ(state->filter(), "");
    EXPECT_EQ(picker->panel()->focusWidget(), field);

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(field, &enter);
    ASSERT_EQ(runner->plans().size(), 1u);
    EXPECT_EQ(runner->plans()[0].arguments.back(), "https://docs.example.net/abc");
    // The log follows the edit, so that it names the link that was opened and not the one that
    // came in.
    EXPECT_EQ(log->entry(request.id)->url.absoluteString(), "https://docs.example.net/abc");
}

TEST_F(PickerControllerTest, WithoutACompositorThePanelIsOpaqueAndItStaysWhereItWasPut) {
    struct Case {
        bool seeThrough;
        // Alpha of the panel's top-left pixel: clear where the desktop can show what lies behind,
        // fully opaque where a clear corner could not be blended.
        int cornerAlpha;
    } cases[] = {{true, 0}, {false, 255}};
    for (const auto& c : cases) {
        picker->seeThrough = [&] { return c.seeThrough; };
        picker->enqueue(pick("https://docs.example.net/x"), model);
        auto* panel = picker->panel();
        QApplication::processEvents();
        QColor corner = panel->grab().toImage().pixelColor(0, 0);
        EXPECT_EQ(corner.alpha(), c.cornerAlpha) << c.seeThrough;
        if (!c.seeThrough) {
            EXPECT_GT(corner.lightness(), 200);  // the material, not black
        }

        // A window manager still placing the panel reports an interim position: it does not carry over.
        const QRect placed = panel->geometry();
        panel->move(0, placed.top());
        // Must go by the intended place, not by the panel's current x of 0; otherwise the centre
        // would end up near the left edge.
        picker->fitToContent();
        EXPECT_EQ(panel->geometry().center().x(), placed.center().x());
        // Without this the next case's link would wait in the queue and no new panel would be
        // built.
        picker->cancel();
    }
}

TEST_F(PickerControllerTest, APanelThatGrewStaysWhereItWasPutAgainWhenTheWindowSystemReportsItLate) {
    // The open-windows panel comes beside the column once the panel is shown: it grows and
    // is placed again, while the window system is still confirming where it was first put.
    auto environment = pickerfixtures::environment();
    environment.settings.showOpenWindows = true;
    environment.openWindows = [](const BrowserCatalog&, OpenWindowsModel::Done done) {
        OpenWindows::Entry entry;
        entry.window = OpenWindows::Window("chromium.desktop", 7, "Docs", false, {}, 12, 1);
        done({{{entry.browser, entry.attribution, {entry}}}, {}});
    };
    // The environment is handed over when the model is made, so the changed one needs a new model.
    model = std::make_shared<RouterPickerModel>(router, environment);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry().adjusted(8, 8, -8, -8);
    struct Case {
        const char* what;
        bool firstPlace;  // else by this much from where it was placed
        QPoint by;
        bool unreported;  // the window is there, and Qt's widget is not told
        bool putBack;
    } cases[] = {
        {"where it was put before it grew", true, {}, false, true},
        {"there, the report merged with a later one", true, {}, true, true},
        {"off the right edge", false, {screen.width(), 0}, false, true},
        {"off the bottom edge", false, {0, screen.height()}, false, true},
        {"elsewhere, whole on the screen (the user moved it)", false, {0, 3}, false, false},
    };
    for (const auto& c : cases) {
        picker->enqueue(pick("https://docs.example.net/x"), model);
        auto* panel = picker->panel();
        // Taken before any event is handled, so it is the place from before the panel grew.
        const QPoint first = panel->pos();
        const QSize narrow = panel->size();
        QApplication::processEvents();
        QApplication::processEvents();
        const QRect placed = panel->geometry();
        // Without growth and a new place, the reports made below would prove nothing.
        ASSERT_GT(placed.width(), narrow.width()) << "no open-windows panel beside the column";
        ASSERT_NE(placed.topLeft(), first);
        ASSERT_TRUE(screen.contains(placed));

        // Either the first place or an offset from the final one: adding the screen's width or
        // height pushes the panel out, 3 down leaves it whole inside.
        const QPoint reported = c.firstPlace ? first : placed.topLeft() + c.by;
        QWindow* window = panel->windowHandle();
        // Calling the base class directly changes the place the platform window reports without an
        // event to Qt, so the widget still believes it is where it was put. That is why the checks
        // below compare both the window and the widget.
        if (c.unreported)
            window->handle()->QPlatformWindow::setGeometry(QRect(reported, placed.size()));
        else
            panel->move(reported);
        const QPoint expected = c.putBack ? placed.topLeft() : reported;
        // Put back once the window system has been quiet for a moment; one left where it is
        // is still there after that moment.
        qgtest::waitFor([&] { return window->geometry().topLeft() == expected; });
        // The wait above ends at once here, as the window is already at the expected place; only a
        // further delay shows that it is not moved back.
        if (!c.putBack) qgtest::waitFor([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(window->geometry().topLeft(), expected) << c.what;
        EXPECT_EQ(panel->pos(), expected) << c.what;
        picker->cancel();
    }
}

TEST_F(PickerControllerTest, NothingIsShownOnceTheModelHasGone) {
    auto request = pick("https://docs.example.net/x");
    std::weak_ptr<PickerModel> gone;
    {
        // Owned in this block only; the picker gets just a weak pointer, which has expired by the
        // time of enqueue().
        auto temporary = std::make_shared<RouterPickerModel>(router, pickerfixtures::environment());
        gone = temporary;
    }
    picker->enqueue(request, gone);
    EXPECT_FALSE(picker->panel());
    EXPECT_TRUE(messages.empty());
}

TEST(PickerPlacement, AtTheCursorAndCentred) {
    const QRectF screen(0, 0, 1000, 800);
    struct Case {
        const char* what;
        QSizeF size;
        bool atCursor;
        QPointF mouse;
        QPointF origin;
    } cases[] = {
        {"pointer 20 in from the top-left corner", {300, 200}, true, {400, 300}, {380, 280}},
        {"near the right edge moves left", {300, 200}, true, {950, 300}, {692, 280}},
        {"near the bottom moves up", {300, 200}, true, {400, 790}, {380, 592}},
        {"near the top-left moves right and down", {300, 200}, true, {2, 2}, {8, 8}},
        {"taller than the screen: the top limit wins", {300, 900}, true, {400, 300}, {380, 8}},
        {"centred is raised by 8 % of the height", {300, 300}, false, {0, 0}, {350, 186}},
        {"centred and taller than the screen: its top edge stays in view", {300, 900}, false, {0, 0}, {350, 8}},
        {"centred and wider than the screen: its left edge stays in view", {1030, 300}, false, {0, 0}, {8, 186}},
    };
    // A panel at the pointer starts 20 left of and above it and is kept 8 inside the screen: for a
    // pointer at x 950, a start at 930 would overrun, so x becomes 1000 - 8 - 300 = 692. Where
    // both limits cannot hold, the left and top ones win. Centred, 300 high on 800: (800 - 300) /
    // 2 = 250, less 8 % of 800 (64), is 186.
    for (const auto& c : cases) {
        EXPECT_EQ(PickerController::origin(c.size, c.atCursor, c.mouse, screen), c.origin) << c.what;
    }
    // Without a screen: a 1440 x 900 area at the origin.
    EXPECT_EQ(PickerController::origin({400, 300}, false, {}, std::nullopt), QPointF(520, 228));
    EXPECT_EQ(PickerController::maxListHeight(true, std::nullopt), 610);
    EXPECT_EQ(PickerController::maxListHeight(false, QRectF(0, 0, 1000, 800)), 420);
    // A low screen limits the list: 800 high still allows 420, 400 only 200.
    EXPECT_EQ(PickerController::maxListHeight(false, QRectF(0, 0, 1000, 400)), 200);
}

TEST(PickerPlacement, GrowingContentKeepsTheTopEdgeUntilTheBottomMargin) {
    const QRectF screen(0, 0, 1000, 800);
    const QRectF frame(100, 400, 300, 200);
    // 300 high from 400 ends at 700, above the lower limit of 792, so the top stays.
    EXPECT_EQ(PickerController::refit({300, 300}, frame, 400, true, screen), QRectF(100, 400, 300, 300));
    // 400 + 500 = 900 would pass the limit of 800 - 8 = 792, so the top moves up to 792 - 500 =
    // 292.
    EXPECT_EQ(PickerController::refit({300, 500}, frame, 400, true, screen), QRectF(100, 292, 300, 500));
    // Centred panels keep their centre; both stay 8 points inside the sides.
    EXPECT_EQ(PickerController::refit({500, 200}, frame, 400, false, screen), QRectF(8, 400, 500, 200));
    // The right edge would be at 1200; the limit of 992 moves the left edge to 992 - 300 = 692. In
    // the centred case above, the centre of 250 would put a 500 wide panel at 0, which becomes 8.
    EXPECT_EQ(PickerController::refit({300, 200}, QRectF(900, 400, 300, 200), 400, true, screen),
              QRectF(692, 400, 300, 200));
    // Wider or taller than the screen: the left and top edges stay in view.
    EXPECT_EQ(PickerController::refit({1030, 900}, frame, 400, false, screen), QRectF(8, 8, 1030, 900));
}

TEST(PickerPlacement, LoggedScopesNameTheirKindOnly) {
    EXPECT_EQ(PickerController::scopeText(std::nullopt), "none");
    EXPECT_EQ(PickerController::scopeText(RememberScope::domain()), "domain");
    // A pattern or a window's title can hold private text, so only the kind of scope is given for
    // the log, not its value.
    EXPECT_EQ(PickerController::scopeText(RememberScope::pattern("secret\\.example")), "pattern");
    EXPECT_EQ(PickerController::scopeText(
                  RememberScope::appWindow(AppWindowScope("org.example.Chat", "Chat", "secret", "secret"))),
              "appWindow");
}
