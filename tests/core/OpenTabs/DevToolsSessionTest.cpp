/*
 * Tests the DevTools session against a scripted server: how it finds the browser's web socket,
 * numbers its requests, pairs them with answers and gives up at its deadline. Each test hands the
 * server a function that turns a request into the frames to send back, then checks both the call's
 * outcome and what the server recorded. Opening goes straight to a given browser path or through
 * the version document at /json/version. Failures reach the caller as protocol errors, time-outs,
 * missing endpoints or transport errors, and the tests keep these apart.
 */
#include "OpenTabs/DevToolsSession.hpp"

#include "support/DevToolsServer.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <future>
#include <optional>
#include <stdexcept>

using namespace qg;
using nlohmann::json;
using qgtest::DevToolsServer;
using Frames = std::vector<DevToolsServer::Frame>;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// For steps that are expected to succeed; the deadline is worked out anew at each call, so one
// slow step does not use up the time of the next.
CDP::Clock::time_point soon() { return CDP::deadlineAfter(qgtest::patience); }

// A session whose deadline comes soon after it opens, for calls that are never answered.
// On a busy machine opening alone can take longer: then a later deadline is tried.
CDP::Session openBriefly(int port) {
    std::optional<CDP::Session> session;
    // The block reports whether the session opened, and a time-out counts as not yet. Any other
    // failure is rethrown at once, since a longer limit would not cure it. The limit also covers
    // the calls made later on the session, so it has to stay short.
    qgtest::withLimitLongEnoughToStart(std::chrono::milliseconds(200), [&](std::chrono::milliseconds limit) {
        try {
            session.emplace(CDP::Session::open({.port = port}, CDP::deadlineAfter(limit)));
        } catch (const CDP::Failure& failure) {
            if (failure != CDP::Failure::timedOut()) throw;
        }
        return session.has_value();
    });
    if (!session) throw std::runtime_error("the session did not open");
    return std::move(*session);
}

std::string answer(const json& request, const json& members) {
    // The id is set last and taken from the request, so the result pairs with that request even if
    // the given members hold an id of their own.
    json frame = members;
    frame["id"] = request["id"];
    return frame.dump();
}

// A port on which nothing listens.
int closedPort() {
    boost::asio::io_context io;
    // Port 0 lets the system choose a free port. The acceptor is destroyed on return, which leaves
    // the number behind with no listener on it.
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

}  // namespace

TEST(CDPSession, RequestsAreNumberedPerSessionAndSentWithoutOrigin) {
    DevToolsServer server([](const json& request) {
        return Frames{{answer(request, {{"result", {{"echo", request["method"]}}}})}};
    });
    {
        auto session = CDP::Session::open({.port = server.port()}, soon());
        // No id has been used yet. Each call takes the next one, so after two calls the last id is
        // 2, and opening the session does not consume any.
        EXPECT_EQ(session.lastID(), 0);
        EXPECT_EQ(session.call("Target.getTargets"), (json{{"echo", "Target.getTargets"}}));
        session.call("Browser.getWindowForTarget", {{"targetId", "T1"}});
        EXPECT_EQ(session.lastID(), 2);
    }
    // The first session ended by leaving its scope, this one by an explicit close. Its request
    // must carry id 1 again, since the counter belongs to the session.
    auto again = CDP::Session::open({.port = server.port()}, soon());
    again.call("Target.getTargets");
    again.close();

    auto received = server.received();
    ASSERT_EQ(received.size(), 3u);
    // The JSON library writes object keys in alphabetical order, so the text can be compared as a
    // whole. A call without parameters still sends an empty object.
    EXPECT_EQ(received[0].request.dump(), R"({"id":1,"method":"Target.getTargets","params":{}})");
    EXPECT_EQ(received[1].request.dump(),
              R"({"id":2,"method":"Browser.getWindowForTarget","params":{"targetId":"T1"}})");
    EXPECT_EQ(received[2].session, 2);
    EXPECT_EQ(received[2].request["id"], 1);
    EXPECT_FALSE(server.sawOrigin());
    // The server learns of the close on its own side of the connection, possibly after close() has
    // returned, hence the wait.
    EXPECT_TRUE(qgtest::waitUntil([&] { return server.sawNormalClose(); }));
}

TEST(CDPSession, AnswersAreMatchedByIdAndRead) {
    const json found = {{"windowId", 7}};
    // A case fills in exactly one of result, failure or parse error, except that the two optionals
    // are left empty where the parse error is expected. An error object wins over a result beside
    // it, while an error of another type is ignored. Without a text message, the error object
    // itself becomes the text.
    struct Case {
        const char* what;
        std::function<Frames(const json& request)> frames;
        std::optional<json> result;           // the call's result
        std::optional<CDP::Failure> failure;  // or its failure
        // In the first case the awaited id is the integer 1, as every case opens a new session.
        // The string "1" and the floating 1.0 must both be passed over, like the event, the
        // foreign id 99 and the array, until the true answer comes.
        bool parseError = false;              // or the JSON parser's error
    } cases[] = {
        {"after an event and another id's answer",
         [&](const json& r) {
             return Frames{{R"({"method":"Target.targetCreated","params":{}})"},
                           {json{{"id", 99}, {"result", {{"windowId", 1}}}}.dump()},
                           {json{{"id", r["id"].dump()}, {"result", {}}}.dump()},
                           {json{{"id", 1.0}, {"result", {}}}.dump()},
                           {R"([1, 2])"},
                           {answer(r, {{"result", found}})}};
         },
         found},
        {"a binary frame like a text frame",
         [&](const json& r) {
             return Frames{{answer(r, {{"result", found}}), true}};
         },
         found},
        {"neither error nor result", [](const json& r) { return Frames{{answer(r, json::object())}}; }, json::object()},
        {"an error that is no object",
         [&](const json& r) {
             return Frames{{answer(r, {{"error", "x"}, {"result", found}})}};
         },
         found},
        {"error and result",
         [](const json& r) {
             return Frames{{answer(r, {{"error", {{"code", -32000}, {"message", "No target with given id found"}}},
                                       {"result", json::object()}})}};
         },
         std::nullopt, CDP::Failure::protocolError("No target with given id found")},
        {"an error without a text message",
         [](const json& r) {
             return Frames{{answer(r, {{"error", {{"code", -32601}}}})}};
         },
         std::nullopt, CDP::Failure::protocolError(R"({"code":-32601})")},
        {"a frame that is not JSON", [](const json&) { return Frames{{"<html>"}}; }, std::nullopt, std::nullopt, true},
        {"no answer", [](const json&) { return Frames{}; }, std::nullopt, CDP::Failure::timedOut()},
    };
    for (const auto& c : cases) {
        DevToolsServer server(c.frames);
        // The unanswered case has to run into its deadline, so it gets the short one; the others
        // get the long one and do not depend on the machine's speed. An empty failure compares
        // unequal to a time-out.
        auto session = c.failure == CDP::Failure::timedOut() ? openBriefly(server.port())
                                                             : CDP::Session::open({.port = server.port()}, soon());
        try {
            json result = session.call("Browser.getWindowForTarget", {{"targetId", "T"}});
            // A call that returns although a failure or parse error was expected is caught here,
            // because such cases have no result to compare with.
            ASSERT_TRUE(c.result) << c.what << ": " << result.dump();
            EXPECT_EQ(result, *c.result) << c.what;
        } catch (const CDP::Failure& failure) {
            ASSERT_TRUE(c.failure) << c.what << ": " << failure.what();
            EXPECT_EQ(failure, *c.failure) << c.what;
        } catch (const json::parse_error&) {
            EXPECT_TRUE(c.parseError) << c.what;
        }
    }
    EXPECT_STREQ(CDP::Failure::protocolError("gone").what(), "DevTools error: gone");
    EXPECT_STREQ(CDP::Failure::noEndpoint().what(), "no DevTools endpoint");
    EXPECT_STREQ(CDP::Failure::timedOut().what(), "DevTools did not answer in time");
}

// Requests sent together take their answers in whatever order they come, with events
// and answers to no request of theirs in between; an error answers one of them only.
TEST(CDPSession, RequestsSentTogetherTakeTheirAnswersInAnyOrder) {
    // The ids are 1 for A, 2 for B and 3 for C. A stays unanswered until B arrives, whose frames
    // carry answer 2 first and then 2 - 1 = 1. A client that waited for each answer before sending
    // the next request would therefore never get past A.
    DevToolsServer server([](const json& r) {
        const std::string target = r["params"]["targetId"];
        if (target == "A") return Frames{};  // answered after the next one
        if (target == "B")
            return Frames{{R"({"method":"Target.targetCreated","params":{}})"},
                          {answer(r, {{"result", {{"windowId", 2}}}})},
                          {json{{"id", r["id"].get<int>() - 1}, {"result", {{"windowId", 1}}}}.dump()},
                          {json{{"id", 99}, {"result", {{"windowId", 9}}}}.dump()}};
        return Frames{{answer(r, {{"error", {{"code", -32000}, {"message", "No target with given id found"}}}})}};
    });
    auto session = CDP::Session::open({.port = server.port()}, soon());
    const std::vector<json> params{{{"targetId", "A"}}, {{"targetId", "B"}}, {{"targetId", "C"}}};
    const auto results = session.callEach("Browser.getWindowForTarget", params);
    ASSERT_EQ(results.size(), 3u);
    // Results stand in the order of the parameters, not of arrival. C's error leaves its own place
    // empty and does not throw, so A and B keep their answers.
    EXPECT_EQ(results[0], json({{"windowId", 1}}));
    EXPECT_EQ(results[1], json({{"windowId", 2}}));
    EXPECT_EQ(results[2], std::nullopt);
    EXPECT_EQ(session.lastID(), 3);
}

TEST(CDPSession, TheVersionDocumentMustNameAWebSocketOnTheLoopbackInterface) {
    struct Case {
        std::string document;
        std::optional<std::string> socket;
    } cases[] = {
        {R"({"webSocketDebuggerUrl": "ws://127.0.0.1:9222/devtools/browser/ab"})",
         "ws://127.0.0.1:9222/devtools/browser/ab"},
        {R"({"webSocketDebuggerUrl": "ws://localhost:9222/devtools/browser/ab"})",
         "ws://localhost:9222/devtools/browser/ab"},
        {R"({"webSocketDebuggerUrl": "ws://[::1]:9222/devtools/browser/ab"})", "ws://[::1]:9222/devtools/browser/ab"},
        {R"({"webSocketDebuggerUrl": "wss://127.0.0.1:9222/devtools/browser/ab"})", std::nullopt},
        {R"({"webSocketDebuggerUrl": "WS://127.0.0.1:9222/devtools/browser/ab"})", std::nullopt},
        {R"({"webSocketDebuggerUrl": "ws://192.168.1.5:9222/devtools/browser/ab"})", std::nullopt},
        {R"({"webSocketDebuggerUrl": "ws://127.0.0.1.example.com:9222/x"})", std::nullopt},
        {R"({"webSocketDebuggerUrl": "ws://LOCALHOST:9222/x"})", std::nullopt},
        {R"({"webSocketDebuggerUrl": "ws:///devtools/browser/ab"})", std::nullopt},
        {R"({"webSocketDebuggerUrl": 9222})", std::nullopt},
        {R"({"Browser": "Chrome/1"})", std::nullopt},
        {R"(["ws://127.0.0.1:9222/"])", std::nullopt},
        {"<html><body>404 Not Found</body></html>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CDP::browserSocket(c.document), c.socket) << c.document;
}

TEST(CDPSession, OpeningFailsWithoutAnEndpoint) {
    // A browser whose version document names another machine is never connected to.
    DevToolsServer remote(DevToolsServer::answeringAll(),
                          R"({"webSocketDebuggerUrl": "ws://10.0.0.7:9222/devtools/browser/ab"})");
    DevToolsServer page(DevToolsServer::answeringAll(), "<html>Not a browser</html>");
    // Two servers answer with a useless version document; the other endpoints are wrong in
    // themselves, by port (0 and 65536 lie on either side of the valid range) or by address. The
    // name localhost is refused here although a socket address in the version document may use it.
    const CDP::Endpoint endpoints[] = {{.port = remote.port()}, {.port = page.port()},     {.port = 0},
                                       {.port = 65536},         {"10.0.0.7", page.port()}, {"localhost", page.port()},
                                       {"", page.port()}};
    for (const auto& endpoint : endpoints) {
        try {
            CDP::Session::open(endpoint, soon());
            ADD_FAILURE() << endpoint.address << " " << endpoint.port << " opened";
        } catch (const CDP::Failure& failure) {
            EXPECT_EQ(failure, CDP::Failure::noEndpoint()) << endpoint.address << " " << endpoint.port;
        }
    }
    EXPECT_TRUE(remote.received().empty());

    // A version document longer than any browser's is not read to its end.
    const std::string padding(CDP::maxVersionDocument, 'x');
    DevToolsServer named(
        DevToolsServer::answeringAll(),
        json{{"webSocketDebuggerUrl", "ws://127.0.0.1:1/devtools/browser/fake"}, {"pad", padding}}.dump());
    EXPECT_THROW(CDP::Session::open({.port = named.port()}, soon()), CDP::TransportError);
    // The version document is the one path asked for, so no web socket was tried after the
    // document was given up.
    EXPECT_EQ(named.paths(), std::vector<std::string>{"/json/version"});

    // A closed port is a connection failure, not a missing endpoint.
    try {
        CDP::Session::open({.port = closedPort()}, soon());
        ADD_FAILURE() << "opened";
    } catch (const CDP::TransportError& error) {
        EXPECT_THAT(error.what(), StartsWith("DevTools connection failed: "));
        EXPECT_THAT(error.what(), HasSubstr("refused"));
    }
}

// A path the browser wrote down saves the version document; one it declines, or that is
// no browser path, costs it.
TEST(CDPSession, OpensAtAGivenBrowserPathElseWhereTheVersionDocumentSays) {
    const std::string own = DevToolsServer::socketPath;
    // The last member lists the paths the server was asked for, in order. A well-formed browser
    // path is tried first, and if the server declines it, the version document and its socket
    // follow. A path of another form is not sent at all, which is why it is missing from its own
    // list.
    const struct Case {
        const char* what;
        std::string path;
        std::vector<std::string> asked;
    } cases[] = {
        {"the browser's path", own, {own}},
        {"a path of an earlier run", "/devtools/browser/old", {"/devtools/browser/old", "/json/version", own}},
        {"a page's path", "/devtools/page/fake", {"/json/version", own}},
        {"not a path", "//example.com/devtools/browser/fake", {"/json/version", own}},
        {"an id with a query", own + "?x=1", {"/json/version", own}},
        {"empty", "", {"/json/version", own}},
    };
    // A session opened at once, or begun on one thread (the handshake sent there) and finished
    // on another.
    const std::pair<const char*, std::function<CDP::Session(int port, const std::string& path)>> openers[] = {
        {"opened", [](int port, const std::string& path) { return CDP::Session::open({.port = port}, path, soon()); }},
        {"begun and finished elsewhere",
         [](int port, const std::string& path) {
             auto opening = CDP::Session::begin({.port = port}, path, soon());
             // The opening is captured by reference, which holds because get() waits for the other
             // thread before this function returns. Finishing consumes the opening, hence the
             // move.
             return std::async(std::launch::async, [&opening] { return std::move(opening).finish(); }).get();
         }},
    };
    for (const auto& [way, open] : openers) {
        SCOPED_TRACE(way);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // A new server for each case, so the recorded paths belong to that case alone.
            DevToolsServer server(DevToolsServer::answeringAll());
            auto session = open(server.port(), c.path);
            EXPECT_EQ(session.call("Target.getTargets"), json::object());
            EXPECT_EQ(server.paths(), c.asked);
        }
        // Both ways of opening must fail alike: a closed port is a transport error even with a
        // path given, and port 0 is refused as an endpoint.
        EXPECT_THROW(open(closedPort(), own), CDP::TransportError);
        EXPECT_THROW(open(0, own), CDP::Failure);
    }
}

TEST(CDPSession, ABegunOpeningHasSentItsHandshakeBeforeItIsFinished) {
    DevToolsServer server(DevToolsServer::answeringAll());
    const std::vector<std::string> handshake{DevToolsServer::socketPath};
    auto opening = CDP::Session::begin({.port = server.port()}, DevToolsServer::socketPath, soon());
    // Nothing has called finish() yet, so a handshake that waited for it would never show up and
    // this wait would run out.
    EXPECT_TRUE(qgtest::waitUntil([&] { return server.paths() == handshake; }));
    auto session = std::move(opening).finish();
    EXPECT_EQ(session.call("Target.getTargets"), json::object());
    // Still the one path: finishing takes up the handshake already sent and does not start
    // another.
    EXPECT_EQ(server.paths(), handshake);
}

TEST(CDPSession, AnAbandonedCallLeavesTheSessionClosed) {
    DevToolsServer server([](const json&) { return Frames{}; });
    {
        auto session = openBriefly(server.port());
        // This request reaches the server and then waits until the deadline passes. It is the one
        // request counted at the end.
        EXPECT_THROW(session.call("Target.getTargets"), CDP::Failure);
        // Past the deadline nothing more is sent.
        EXPECT_THROW(session.call("Target.getTargets"), CDP::Failure);
    }
    // All that was sent has been read once the conversation has ended.
    ASSERT_TRUE(qgtest::waitUntil([&] { return server.conversationsEnded(); }));
    // Counting earlier could miss a second request still on its way and let the test pass by luck.
    EXPECT_EQ(server.received().size(), 1u);
}
