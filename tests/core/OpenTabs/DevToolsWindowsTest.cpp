/*
 * Tests the step from DevTools targets to windows, and the actions on them: listing, opening a
 * link in a chosen window and closing a tab. The pure functions get listings built by hand, the
 * others talk to a scripted server that records each request. A listing first fetches the targets,
 * then asks for the window of each page, and windows are formed from the two together. Before a
 * link is opened, the port is traced to the browser's own process, so that a foreign program on
 * the same port is not contacted.
 */
#include "OpenTabs/DevToolsWindows.hpp"

#include "OpenTabs/DevToolsSession.hpp"
#include "support/DevToolsServer.hpp"
#include "support/Links.hpp"
#include "support/OtherListener.hpp"
#include "support/Wait.hpp"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using nlohmann::json;
using qgtest::DevToolsServer;
using qgtest::url;
using Frames = std::vector<DevToolsServer::Frame>;
using Lines = std::vector<std::string>;
using ::testing::ElementsAre;

namespace {

// One entry of the browser's target list. The context is left out altogether when none is given,
// which is not the same as an empty one.
json info(const std::string& id, const std::string& type = "page", const std::string& url = "https://a.test/",
          std::optional<std::string> context = std::nullopt) {
    json j = {{"targetId", id}, {"type", type}, {"url", url}, {"title", "Title " + id}, {"attached", false}};
    if (context) j["browserContextId"] = *context;
    return j;
}

CDP::Target page(const std::string& id, std::optional<std::string> context = std::nullopt) {
    return {id, "page", "Title " + id, "https://" + id + ".test/", std::move(context)};
}

// A listing whose pages lie in the given windows, in order.
CDP::Listing listing(const std::vector<std::pair<std::string, std::int64_t>>& pages) {
    CDP::Listing l;
    for (const auto& [id, window] : pages) {
        l.targets.push_back(page(id));
        l.windowOf[id] = window;
    }
    return l;
}

std::vector<std::int64_t> windowIDs(const std::vector<CDP::ListedWindow>& windows) {
    std::vector<std::int64_t> ids;
    // The context paired with each window is dropped; what remains is the ids in the order the
    // windows were formed.
    for (const auto& [window, context] : windows) ids.push_back(window.windowID);
    return ids;
}

// Both answers copy the request's id, without which the session would pass them over and wait on.
json result(const json& request, const json& value) { return json{{"id", request["id"]}, {"result", value}}; }
json error(const json& request, const std::string& message) {
    return json{{"id", request["id"]}, {"error", {{"code", -32000}, {"message", message}}}};
}

}  // namespace

TEST(CDPWindows, OnlyPagesAreKept) {
    const json result = {{"targetInfos",
                          {info("P1"), info("SW", "service_worker"), info("F", "iframe"), info("BG", "background_page"),
                           info("UI", "browser_ui"), info("", "page"), info("DT", "page", "devtools://devtools/x"),
                           info("P2", "page", "chrome://newtab/", "CTX"), "not an object",
                           json{{"targetId", "P3"}, {"type", "page"}, {"url", 5}}}}};
    EXPECT_EQ(CDP::pages(result), (std::vector<CDP::Target>{{"P1", "page", "Title P1", "https://a.test/", std::nullopt},
                                                            {"P2", "page", "Title P2", "chrome://newtab/", "CTX"},
                                                            {"P3", "page", "", "", std::nullopt}}));
    // A target list of the wrong type, or none, counts as having no pages and is not an error.
    EXPECT_TRUE(CDP::pages(json{{"targetInfos", "none"}}).empty());
    EXPECT_TRUE(CDP::pages(json::object()).empty());

    // The listing's JSON form keeps every field.
    CDP::Listing l = listing({{"P1", 3}});
    // One target without a context and one with it, so the round trip covers both forms of the
    // optional field.
    l.targets.push_back(page("P2", "CTX"));
    EXPECT_EQ(json(l).get<CDP::Listing>(), l);
}

TEST(CDPWindows, WindowsAreFormedInOrderOfFirstAppearance) {
    // Window 5 appears first and gathers A and C, although B of window 9 lies between them;
    // sorting by id would have put 2 in front.
    auto windows = CDP::windows(listing({{"A", 5}, {"B", 9}, {"C", 5}, {"D", 2}}), "org.chromium.Chromium", 9222, 4242);
    EXPECT_EQ(windowIDs(windows), (std::vector<std::int64_t>{5, 9, 2}));
    const auto& first = windows[0].first;
    EXPECT_EQ(first.desktopID, "org.chromium.Chromium");
    // The first page listed stands for the window: it supplies the title, is taken as the active
    // tab (the index counts from 1) and is the target kept in the reference for later calls.
    EXPECT_EQ(first.title, "Title A");
    EXPECT_EQ(first.tabs,
              (std::vector<OpenWindows::Tab>{{"Title A", "https://A.test/"}, {"Title C", "https://C.test/"}}));
    EXPECT_EQ(first.tabCount, 2);
    EXPECT_EQ(first.activeIndex, 1);
    EXPECT_FALSE(first.isPrivate);
    EXPECT_EQ(first.cdp, (CDP::WindowRef{9222, 4242, 5, "A", std::nullopt}));
    // The port is part of the id, so equal window numbers from two running browsers of the same
    // desktop entry stay distinct.
    EXPECT_EQ(first.id(), "org.chromium.Chromium#9222#5");

    // Pages without a window are left out; no windows is no failure.
    CDP::Listing unplaced = listing({{"A", 5}});
    // This target has no entry in windowOf, as happens when the browser did not name a window for
    // it.
    unplaced.targets.push_back(page("lost"));
    EXPECT_EQ(windowIDs(CDP::windows(unplaced, "b", 1, 1)), std::vector<std::int64_t>{5});
    EXPECT_TRUE(CDP::windows({}, "b", 1, 1).empty());
}

TEST(CDPWindows, WindowsAndTabsAreCapped) {
    std::vector<std::pair<std::string, std::int64_t>> many;
    // 80 tabs in window 1 and then 45 windows of one tab make 46 windows. The first 40 are kept:
    // window 1 and the 39 from 100 to 138.
    for (int i = 0; i < 80; ++i) many.push_back({"T" + std::to_string(i), 1});
    for (int w = 0; w < 45; ++w) many.push_back({"W" + std::to_string(w), 100 + w});
    auto windows = CDP::windows(listing(many), "b", 1, 1);
    ASSERT_EQ(windows.size(), 40u);
    EXPECT_EQ(windows[0].first.tabs.size(), 50u);
    // The count tells the true number of tabs although just the first 50, T0 to T49, are carried
    // along.
    EXPECT_EQ(windows[0].first.tabCount, 80);
    EXPECT_EQ(windows[0].first.tabs.back().title, "Title T49");
    EXPECT_EQ(windows.back().first.windowID, 138);
}

TEST(CDPWindows, AWindowCarriesTheContextAllItsPagesShare) {
    // The contexts are those of one window's pages, in order. A missing context is compared like
    // an empty one: it differs from "C1" and the window gets none, but it agrees with "" and the
    // window keeps the first page's value, the empty text.
    struct Case {
        const char* what;
        std::vector<std::optional<std::string>> contexts;
        std::optional<std::string> expected;
    } cases[] = {
        {"one context", {"C1", "C1"}, "C1"},
        {"two contexts", {"C1", "C2"}, std::nullopt},
        {"with and without", {"C1", std::nullopt}, std::nullopt},
        {"none", {std::nullopt, std::nullopt}, std::nullopt},
        {"empty context and none", {"", std::nullopt}, ""},
    };
    for (const auto& c : cases) {
        CDP::Listing l;
        for (size_t i = 0; i < c.contexts.size(); ++i) {
            l.targets.push_back(page("P" + std::to_string(i), c.contexts[i]));
            l.windowOf["P" + std::to_string(i)] = 1;
        }
        auto windows = CDP::windows(l, "b", 1, 1);
        ASSERT_EQ(windows.size(), 1u) << c.what;
        EXPECT_EQ(windows[0].second, c.expected) << c.what;
        // The context is given twice, beside the window and inside its reference, and the two must
        // not drift apart.
        EXPECT_EQ(windows[0].first.cdp->browserContextID, c.expected) << c.what;
    }
}

TEST(CDPWindows, ListingAsksForTheWindowsOfTheFirst2000Pages) {
    json infos = json::array();
    // 2500 pages exceed the limit of 2000 lookups by 500. The service worker must be filtered out,
    // so it does not show in the count of targets.
    for (int i = 0; i < 2500; ++i) infos.push_back(info("T" + std::to_string(i)));
    infos.push_back(info("SW", "service_worker"));
    DevToolsServer server([&](const json& request) {
        if (request["method"] == "Target.getTargets") return Frames{{result(request, {{"targetInfos", infos}}).dump()}};
        const std::string id = request["params"]["targetId"];
        // Two ways for a lookup to go wrong, an error and a window id that is text. Neither may
        // end the listing; the page just stays without a window.
        if (id == "T1") return Frames{{error(request, "No window").dump()}};
        if (id == "T2") return Frames{{result(request, {{"windowId", "7"}}).dump()}};
        // The page's number modulo 3 spreads the pages over windows 0, 1 and 2, so T1999 lies in
        // window 1.
        return Frames{{result(request, {{"windowId", std::stoi(id.substr(1)) % 3}}).dump()}};
    });
    // Two thousand requests: seconds on a quiet machine, nearly a minute under a sanitizer
    // on a busy one.
    auto listed = CDP::list({.port = server.port()}, 4 * qgtest::patience);
    EXPECT_EQ(listed.targets.size(), 2500u);
    // 2000 pages are asked about and two of them, T1 and T2, yield no window. The pages from T2000
    // on are listed but not asked about.
    EXPECT_EQ(listed.windowOf.size(), 1998u);
    EXPECT_FALSE(listed.windowOf.contains("T1"));
    EXPECT_FALSE(listed.windowOf.contains("T2"));
    EXPECT_EQ(listed.windowOf.at("T1999"), 1999 % 3);
    EXPECT_FALSE(listed.windowOf.contains("T2000"));
    // One request for the targets and 2000 for windows.
    EXPECT_EQ(server.received().size(), 2001u);
    EXPECT_TRUE(qgtest::waitUntil([&] { return server.sawNormalClose(); }));

    auto windows = CDP::windows(listed, "b", server.port(), 1);
    // T1 and T2 have no window, so windows 1 and 2 first appear with T4 and T5, and the order is
    // still 0, 1, 2.
    EXPECT_EQ(windowIDs(windows), (std::vector<std::int64_t>{0, 1, 2}));
}

// A window id is a signed 64-bit number: one past that range names no window, and is not
// read as a wrapped negative one.
TEST(CDPWindows, AWindowIdPastTheSigned64BitRangeIsNoWindow) {
    // Top is 2^63, one above the largest signed value, and would wrap to INT64_MIN; Max would wrap
    // to -1. Past is 2^64, too large even for an unsigned 64-bit integer, so the JSON library
    // holds it as a floating-point number. Last and Low are the ends of the range and must pass
    // unchanged.
    const std::map<std::string, json> ids{{"Top", json(std::uint64_t{1} << 63)},
                                          {"Max", json(~std::uint64_t{0})},
                                          {"Past", json::parse("18446744073709551616")},
                                          {"Last", json(std::int64_t{INT64_MAX})},
                                          {"Low", json(std::int64_t{INT64_MIN})}};
    json infos = json::array();
    for (const auto& [id, window] : ids) infos.push_back(info(id));
    DevToolsServer server([&](const json& request) {
        if (request["method"] == "Target.getTargets") return Frames{{result(request, {{"targetInfos", infos}}).dump()}};
        return Frames{{result(request, {{"windowId", ids.at(request["params"]["targetId"])}}).dump()}};
    });
    auto listed = CDP::list({.port = server.port()}, qgtest::patience);
    EXPECT_EQ(listed.windowOf, (std::map<std::string, std::int64_t>{{"Last", INT64_MAX}, {"Low", INT64_MIN}}));
    // Answer ids keep to the same range: a wrapped id could match a request it does not belong to.
    EXPECT_EQ(CDP::readAnswer(R"({"id":18446744073709551615})").id, std::nullopt);
    EXPECT_EQ(CDP::readAnswer(R"({"id":9223372036854775807})").id, INT64_MAX);
}

TEST(CDPWindows, ListingFailsWhenTheTargetsCannotBeRead) {
    // The error meets the very first request. Without targets there is nothing to list, so it ends
    // the whole listing, unlike an error for a single page.
    DevToolsServer server([](const json& request) { return Frames{{error(request, "Not allowed").dump()}}; });
    try {
        CDP::list({.port = server.port()}, qgtest::patience);
        ADD_FAILURE() << "listed";
    } catch (const CDP::Failure& failure) {
        EXPECT_STREQ(failure.what(), "DevTools error: Not allowed");
    }
    // The connection is closed properly even though the listing ended by an exception.
    EXPECT_TRUE(qgtest::waitUntil([&] { return server.sawNormalClose(); }));

    // A browser that stops answering halfway ends the listing at the limit (or, on a busy
    // machine, before it got that far: a time-out either way).
    DevToolsServer stalls([](const json& request) {
        if (request["method"] == "Target.getTargets")
            return Frames{{result(request, {{"targetInfos", {info("A"), info("B")}}}).dump()}};
        return Frames{};
    });
    // The targets were already known by then, but a listing without its windows is not handed back
    // as if it were whole.
    EXPECT_THROW(CDP::list({.port = stalls.port()}, std::chrono::milliseconds(300)), CDP::Failure);
}

TEST(CDPWindows, OpeningALinkInAWindow) {
    // Port and pid are placeholders here; each case below replaces them with those of its own
    // server. Window 5 is the one that landed is compared with.
    const CDP::WindowRef withContext{0, 4242, 5, "TAB", "CTX"};
    // Activation is a courtesy: its failure does not stop the creation. A refused context leads to
    // a second creation without one, whereas a window that had no context gets a single try. The
    // window is asked for only when the creation returned a target id, and the second note appears
    // only when the answer is a number other than 5; the text "5" is no number and stays without a
    // note.
    struct Case {
        const char* what;
        CDP::WindowRef window;
        bool activateFails;
        bool contextRefused;
        bool createFails;            // every creation fails
        json created;                // the creation's result
        json landed;                 // where the new tab is
        Lines methods;               // what was asked, in order
        std::optional<Lines> notes;  // none: the opening fails
    } cases[] = {
        {"in its window",
         withContext,
         false,
         false,
         false,
         {{"targetId", "NEW"}},
         {{"windowId", 5}},
         {"Target.activateTarget", "Target.createTarget", "Browser.getWindowForTarget"},
         Lines{"opened through DevTools (port PORT)"}},
        {"the tab landed elsewhere",
         withContext,
         true,
         false,
         false,
         {{"targetId", "NEW"}},
         {{"windowId", 6}},
         {"Target.activateTarget", "Target.createTarget", "Browser.getWindowForTarget"},
         Lines{"opened through DevTools (port PORT)", "the new tab landed in another window of that browser"}},
        {"the context refused",
         withContext,
         false,
         true,
         false,
         {{"targetId", "NEW"}},
         {{"windowId", 5}},
         {"Target.activateTarget", "Target.createTarget", "Target.createTarget", "Browser.getWindowForTarget"},
         Lines{"opened through DevTools (port PORT)"}},
        {"no target id answered",
         withContext,
         false,
         false,
         false,
         json::object(),
         json::object(),
         {"Target.activateTarget", "Target.createTarget"},
         Lines{"opened through DevTools (port PORT)"}},
        {"the window unknown",
         withContext,
         false,
         false,
         false,
         {{"targetId", "NEW"}},
         {{"windowId", "5"}},
         {"Target.activateTarget", "Target.createTarget", "Browser.getWindowForTarget"},
         Lines{"opened through DevTools (port PORT)"}},
        {"refused with a context",
         withContext,
         false,
         false,
         true,
         json::object(),
         json::object(),
         {"Target.activateTarget", "Target.createTarget", "Target.createTarget"},
         std::nullopt},
        {"refused without a context",
         {0, 4242, 5, "TAB", std::nullopt},
         false,
         false,
         true,
         json::object(),
         json::object(),
         {"Target.activateTarget", "Target.createTarget"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Numbers the refusals, so the text of the failure tells which attempt it came from:
        // "refused 2" after a retry, "refused 1" without one.
        int creations = 0;
        DevToolsServer server([&](const json& request) {
            const std::string method = request["method"];
            if (method == "Target.activateTarget" && c.activateFails) return Frames{{error(request, "gone").dump()}};
            if (method == "Target.createTarget") {
                ++creations;
                if (c.createFails) return Frames{{error(request, "refused " + std::to_string(creations)).dump()}};
                // Refuses just the requests that name a context, so the retry can succeed only if
                // it leaves the context out.
                if (c.contextRefused && request["params"].contains("browserContextId"))
                    return Frames{{error(request, "Failed to find browser context").dump()}};
                return Frames{{result(request, c.created).dump()}};
            }
            if (method == "Browser.getWindowForTarget") return Frames{{result(request, c.landed).dump()}};
            return Frames{{result(request, json::object()).dump()}};
        });
        CDP::WindowRef window = c.window;
        window.port = server.port();
        // The opening checks that this process holds a socket on the port, and the server runs
        // inside the test's own process.
        window.pid = ::getpid();  // the process the server's socket belongs to
        const std::string port = std::to_string(server.port());
        try {
            auto notes = CDP::open(url("https://example.com/a?b=c"), window, qgtest::patience);
            ASSERT_TRUE(c.notes) << c.what;
            Lines expected;
            for (auto line : *c.notes) {
                // The port is known only once the server runs, so the cases write PORT and the
                // real number is put in here, on a copy of the line.
                if (auto at = line.find("PORT"); at != std::string::npos) line.replace(at, 4, port);
                expected.push_back(line);
            }
            EXPECT_EQ(notes, expected) << c.what;
        } catch (const CDP::Failure& failure) {
            EXPECT_FALSE(c.notes) << c.what << ": " << failure.what();
            // Only the last refusal is reported.
            EXPECT_STREQ(failure.what(), ("DevTools error: refused " + std::to_string(creations)).c_str()) << c.what;
        }
        Lines methods;
        auto received = server.received();
        for (const auto& r : received) methods.push_back(r.request["method"]);
        EXPECT_EQ(methods, c.methods) << c.what;
        EXPECT_EQ(received[0].request["params"], (json{{"targetId", "TAB"}})) << c.what;
        // The first creation follows the activation and must carry the context exactly when the
        // window has one.
        const json& create = received[1].request["params"];
        EXPECT_EQ(create["url"], "https://example.com/a?b=c") << c.what;
        EXPECT_EQ(create.contains("browserContextId"), c.window.browserContextID.has_value()) << c.what;
        if (methods.size() > 2 && methods[2] == "Target.createTarget") {
            // The retry repeats the same address and has no other parameter; comparing the whole
            // object would expose a context left behind.
            EXPECT_EQ(received[2].request["params"], (json{{"url", "https://example.com/a?b=c"}})) << c.what;
        }
        EXPECT_TRUE(qgtest::waitUntil([&] { return server.sawNormalClose(); })) << c.what;
    }
}

// Another program holds 127.0.0.1 at a port; the browser, started with that port, listens
// on ::1 at it (as Chromium does when 127.0.0.1 is taken). Only the browser's own address
// is asked; a window whose process holds no socket on the port is refused, and the other
// program is never connected to.
TEST(CDPWindows, OnlyTheAddressTheBrowserListensAtIsAsked) {
    const qgtest::OtherListener other;
    const int port = other.port();
    ASSERT_NE(port, 0);
    DevToolsServer browser(
        [](const json& request) {
            if (request["method"] == "Target.createTarget")
                return Frames{{result(request, {{"targetId", "NEW"}}).dump()}};
            return Frames{{result(request, json::object()).dump()}};
        },
        std::nullopt, {"::1", port});
    const auto link = url("https://example.com/?token=secret");

    // The same port gives two endpoints: the process id decides which address is returned.
    EXPECT_EQ(CDP::browserEndpoint(port, ::getpid()), (CDP::Endpoint{"::1", port}));
    EXPECT_EQ(CDP::browserEndpoint(port, other.pid()), (CDP::Endpoint{"127.0.0.1", port}));
    // The server's answer to the window question holds no window id, so a single note is expected
    // and none about another window.
    EXPECT_THAT(CDP::open(link, {port, ::getpid(), 5, "TAB", std::nullopt}, qgtest::patience),
                ElementsAre("opened through DevTools (port " + std::to_string(port) + ")"));
    CDP::closeTarget(CDP::browserEndpoint(port, ::getpid()), "NEW", qgtest::patience);
    Lines methods;
    for (const auto& r : browser.received()) methods.push_back(r.request["method"]);
    // Three requests come from opening the link and the last from closing the tab. All of them
    // arrived at ::1, as this list is the browser's own record.
    EXPECT_THAT(methods, ElementsAre("Target.activateTarget", "Target.createTarget", "Browser.getWindowForTarget",
                                     "Target.closeTarget"));

    // A process that listens nowhere on the port: nothing is asked.
    try {
        // The parent process holds no socket on this port, though two other processes do. That the
        // port answers is thus not enough.
        CDP::open(link, {port, ::getppid(), 5, "TAB", std::nullopt}, qgtest::patience);
        ADD_FAILURE() << "opened";
    } catch (const CDP::Failure& failure) {
        EXPECT_EQ(failure.kind(), CDP::Failure::Kind::noEndpoint);
    }
    EXPECT_THROW(CDP::browserEndpoint(port, ::getppid()), CDP::Failure);
    // The count is unchanged since the list was taken, so neither refused attempt sent a request
    // to the browser.
    EXPECT_EQ(browser.received().size(), methods.size());

    // The other program saw no connection until this one, which shows it records them.
    EXPECT_FALSE(other.connected()) << other.connections();
    CDP::Endpoint others{"127.0.0.1", port};
    // Which error arises does not matter here, as the other program speaks no DevTools; what
    // counts is that the connection is noticed. Without this step, the check above would also pass
    // if the listener never recorded anything.
    EXPECT_ANY_THROW(CDP::Session::open(others, CDP::deadlineAfter(qgtest::patience)));
    EXPECT_TRUE(qgtest::waitUntil([&] { return other.connected(); }));
}

TEST(CDPWindows, ClosingATab) {
    DevToolsServer server([](const json& request) {
        if (request["params"]["targetId"] == "GONE") return Frames{{error(request, "No target with given id").dump()}};
        return Frames{{result(request, {{"success", true}}).dump()}};
    });
    // Returning without an exception is the whole success; the call gives no result to check.
    CDP::closeTarget({.port = server.port()}, "T1", qgtest::patience);
    // Closing a tab that is already gone is reported to the caller and not passed over in silence.
    EXPECT_THROW(CDP::closeTarget({.port = server.port()}, "GONE", qgtest::patience), CDP::Failure);
    auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    // The request names nothing but the target, and it is the first of its session, hence id 1.
    EXPECT_EQ(received[0].request.dump(), R"({"id":1,"method":"Target.closeTarget","params":{"targetId":"T1"}})");
}
