// The actions for scripts and the Focus filter over a private session bus, with a
// running model.
#include "AppFakes.hpp"
#include "PrivateBus.hpp"
#include "app/Scripting/ScriptService.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using ::testing::HasSubstr;

namespace {

// The service and the client are two connections to one private bus, both served by the test's own
// thread. `bus` is declared first and so destroyed last: the daemon is killed only after the
// destructor body has dropped both connections and the model is gone.
struct ServiceFixture {
    qgtest::PrivateBus bus;
    qgtest::ModelFixture f;
    std::unique_ptr<ScriptService> scripts;
    std::optional<QDBusConnection> client;

    // Connections are kept by name: the next test's would reach this bus, gone by then.
    ~ServiceFixture() {
        // The service goes before its connection and before the model it refers to. The client
        // handle is released first too, since a connection stays open while a handle still refers
        // to it.
        scripts.reset();
        client.reset();
        QDBusConnection::disconnectFromBus("qg-scripts-service");
        QDBusConnection::disconnectFromBus("qg-scripts-client");
    }

    // Starts the model with the fake browser and another one, and publishes the service.
    bool start() {
        // An empty address means the daemon did not start. `scripts` and `client` then stay empty,
        // which the destructor copes with.
        if (bus.address.isEmpty()) return false;
        f.ruleFor("example.org");
        f.moreBrowsers = {"otherbrowser"};
        f.make().start();
        EXPECT_TRUE(f.settle());
        scripts = std::make_unique<ScriptService>(*f.model, [] { return DesktopHandlers{}; });
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
        // returns a bool.
        EXPECT_TRUE(scripts->publish(QDBusConnection::connectToBus(bus.address, "qg-scripts-service"), &error))
            << error;
        // A second name gives a connection of its own, so calls pass through the daemon as another
        // program's would.
        client = QDBusConnection::connectToBus(bus.address, "qg-scripts-client");
        return client->isConnected();
    }

    // One call, answered while this thread goes on serving the service.
    QDBusMessage call(const char* path, const char* interface, const char* method, const QList<QVariant>& arguments) {
        auto message = QDBusMessage::createMethodCall(ScriptBus::service, path, interface, method);
        message.setArguments(arguments);
        // A blocking call would stop the very thread that has to answer it, and would end only at
        // the timeout.
        QDBusPendingCall pending = client->asyncCall(message, qgtest::PrivateBus::limit);
        EXPECT_TRUE(qgtest::waitFor([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    QDBusMessage action(const char* method, const QList<QVariant>& arguments = {}) {
        return call(ScriptBus::actionsPath, ScriptBus::actionsInterface, method, arguments);
    }
};

// Name and text are joined so that one comparison checks both. "no error" also stands for a call
// that never finished, so checks for success look at the message type instead.
std::string failure(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage) return "no error";
    return (reply.errorName() + ": " + reply.errorMessage()).toStdString();
}

// Names the browser that `start()` adds. The exact spelling matters: GetAlternativeBrowser is
// expected to give this same string back.
const QString other = QStringLiteral(R"({"browser":"otherbrowser"})");

}  // namespace

TEST(ScriptService, ActionsAnswerWithTheirResultsAndFailureTexts) {
    QG_REQUIRE_TOOL(qgtest::PrivateBus::program);
    ServiceFixture s;
    ASSERT_TRUE(s.start()) << "the private bus or the service did not start";

    // Opened in the named target, not where the rule would send it, and logged.
    auto reply = s.action("OpenURLInBrowser", {QStringLiteral("https://example.org/named"), other, true});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << failure(reply);
    ASSERT_EQ(s.f.runner->plans().size(), 1u);
    EXPECT_THAT(s.f.runner->plans()[0].executable, HasSubstr("otherbrowser"));
    const LogEntry* entry = qgtest::entryFor(*s.f.model, "https://example.org/named");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->sourceApp, "quillgate-action");
    ASSERT_TRUE(entry->target);
    // Private mode comes from the call's third argument; the id in `other` does not mention it.
    EXPECT_TRUE(entry->target->privateMode);

    struct Case {
        const char* method;
        QList<QVariant> arguments;
        const char* failure;
    };
    // A list holding only a mailto link is an error, while the mixed list further down succeeds.
    // The long link has 20 + 10,485,760 characters, far above the limit of 131,071 bytes. Neither
    // "firefox" nor "{" is a JSON object like `other`, and both count as an unknown browser.
    const Case cases[] = {
        {"OpenURLInBrowser",
         {QStringLiteral("mailto:a@example.org"), other, false},
         "com.k7w.quillgate.Error.NotAWebLink: Not a web link (http or https)."},
        {"OpenURLs",
         {QStringList{QStringLiteral("mailto:a@example.org")}},
         "com.k7w.quillgate.Error.NotAWebLink: Not a web link (http or https)."},
        {"OpenURLs",
         {QStringList{QStringLiteral("https://example.org/") + QString(10 << 20, QLatin1Char('a'))}},
         "com.k7w.quillgate.Error.TooLong: The link is longer than 131,071 bytes."},
        {"OpenBrowser",
         {QStringLiteral("firefox"), false},
         "com.k7w.quillgate.Error.UnknownBrowser: This browser or profile is no longer available."},
        {"SetAlternativeBrowser",
         {QStringLiteral("{")},
         "com.k7w.quillgate.Error.UnknownBrowser: This browser or profile is no longer available."},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(s.action(c.method, c.arguments)), c.failure) << c.method;

    // A launch that fails reaches the caller with the launch's text.
    s.f.runner->failure = "the browser crashed";
    EXPECT_THAT(failure(s.action("OpenBrowser", {other, false})),
                HasSubstr("com.k7w.quillgate.Error.Failed: the browser crashed"));
    // The failure would otherwise stay set for the launches that follow.
    s.f.runner->failure.reset();

    // Links of other schemes are dropped; the rest is routed like a click.
    reply =
        s.action("OpenURLs",
                 {QStringList{QStringLiteral("mailto:a@example.org"), QStringLiteral("https://example.org/routed")}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << failure(reply);
    // Routing may still be under way when OpenURLs has answered, so the log is read only once the
    // model has settled. OpenURLInBrowser is checked right after its reply.
    ASSERT_TRUE(s.f.settle());
    entry = qgtest::entryFor(*s.f.model, "https://example.org/routed");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->status, DecisionStatus::routed);
    // A link the command line routes is routed over the bus too: a blank, a stray "%",
    // blanks around it, a tab.
    reply = s.action("OpenURLs", {QStringList{QStringLiteral("https://h.test/c d"), QStringLiteral("https://h.test/5%"),
                                              QStringLiteral(" https://h.test/t\tab ")}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << failure(reply);
    ASSERT_TRUE(s.f.settle());
    // In the third link "t", a tab and "ab" become "tab" once the tab is removed, and the outer
    // blanks are gone.
    for (const char* routed : {"https://h.test/c%20d", "https://h.test/5%25", "https://h.test/tab"})
        EXPECT_NE(qgtest::entryFor(*s.f.model, routed), nullptr) << routed;
    reply = s.action("OpenURLInBrowser", {QStringLiteral("https://h.test/in d"), other, false});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << failure(reply);
    EXPECT_NE(qgtest::entryFor(*s.f.model, "https://h.test/in%20d"), nullptr);

    // With no arguments in the reply, `value(0)` gives an invalid QVariant, so the check fails
    // instead of reading past the end.
    EXPECT_EQ(s.action("RemoveTracking", {QStringLiteral("https://a.example/?utm_medium=x&q=1")}).arguments().value(0),
              QStringLiteral("https://a.example/?q=1"));
    EXPECT_EQ(s.action("SetAlternativeBrowser", {other}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(s.f.model->config().settings().alternativeBrowser, (BrowserTarget{"otherbrowser", {}, {}, false}));
    EXPECT_EQ(s.action("GetAlternativeBrowser").arguments().value(0), other);
    // A null string clears the setting, whereas the malformed "{" above was refused with an error.
    s.action("SetAlternativeBrowser", {QString()});
    EXPECT_EQ(s.f.model->config().settings().alternativeBrowser, std::nullopt);
    EXPECT_EQ(s.action("GetAlternativeBrowser").arguments().value(0), QString());
}

TEST(ScriptService, FocusFilterGoesThroughTheRunningModel) {
    QG_REQUIRE_TOOL(qgtest::PrivateBus::program);
    ServiceFixture s;
    ASSERT_TRUE(s.start()) << "the private bus or the service did not start";
    auto focus = [&](const QString& browser, bool always) {
        return s.call(ScriptBus::focusPath, ScriptBus::focusInterface, "Set", {browser, always});
    };
    ASSERT_EQ(focus(other, true).type(), QDBusMessage::ReplyMessage);
    const FocusDefault expected{BrowserTarget{"otherbrowser", {}, {}, false}, true};
    EXPECT_EQ(s.f.model->config().settings().focusDefault, expected);
    // Loading the file again shows that the change was saved by the time the call returned, not
    // just held in the running model.
    EXPECT_EQ(AppSettings::load(s.f.paths().settings()).focusDefault, expected);
    // An id that no longer decodes clears it.
    ASSERT_EQ(focus(QStringLiteral("{\"profile\":1}"), false).type(), QDBusMessage::ReplyMessage);
    // The id is valid JSON but names no browser. Here that is answered with a normal reply, unlike
    // in SetAlternativeBrowser.
    EXPECT_EQ(s.f.model->config().settings().focusDefault, std::nullopt);
    // The file must lose the value too, or the next load would bring it back.
    EXPECT_EQ(AppSettings::load(s.f.paths().settings()).focusDefault, std::nullopt);
}
