/*
 * Checks how a Chromium command line turns into a data folder, a debugging port and an automation
 * mark, and how the DevTools port is then found from these and the folder's DevToolsActivePort
 * file. Looking up a port takes a folder and a reader function, so the port rules are tested
 * against texts in a map, and a separate test puts real files before the standard reader. Several
 * tests set HOME first because "~" expands against it. The last test takes a BrowserInstance
 * through JSON and back.
 */
#include "Catalog/ProcessArguments.hpp"
#include "Launch/BrowserInstance.hpp"
#include "Launch/ChromiumLaunch.hpp"
#include "support/Files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <map>

using namespace qg;

namespace {
// Means that no usable port is known. Port 0 is a different value: it asks the browser to pick a
// port itself.
const std::optional<int> noPort = std::nullopt;
const std::optional<std::string> noDir = std::nullopt;
}  // namespace

TEST(ChromiumLaunch, InterpretsCommandLines) {
    setenv("HOME", "/home/tester", 1);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        ChromiumLaunch expected;
    };
    // A switch may carry its value after "=" or as the next argument, and the last one wins even
    // when it is bad: 9222 followed by 70000 leaves no port instead of going back to 9222. "+0"
    // reads as 0, but " 80" is refused for its blank. Switch names are case-sensitive, whereas the
    // folder names of automation tools are recognized in capitals too.
    const Case cases[] = {
        {"empty", {}, {noDir, noPort, false}},
        {"plain", {"/opt/chromium/chrome", "https://example.com"}, {noDir, noPort, false}},
        {"folder and port",
         {"c", "--user-data-dir=~/x/", "--remote-debugging-port=9222"},
         {"/home/tester/x", 9222, false}},
        {"separate values", {"c", "--user-data-dir", "/a//b/", "--remote-debugging-port", "+0"}, {"/a/b", 0, false}},
        {"later wins",
         {"c", "--user-data-dir=/a", "--user-data-dir=/b", "--remote-debugging-port=1", "--remote-debugging-port=2"},
         {"/b", 2, false}},
        {"empty folder clears", {"c", "--user-data-dir=/a", "--user-data-dir="}, {noDir, noPort, false}},
        {"switch without value", {"c", "--user-data-dir"}, {noDir, noPort, false}},
        {"bad ports", {"c", "--remote-debugging-port=9222", "--remote-debugging-port=70000"}, {noDir, noPort, false}},
        {"negative port", {"c", "--remote-debugging-port=-1"}, {noDir, noPort, false}},
        {"text port", {"c", "--remote-debugging-port", "abc"}, {noDir, noPort, false}},
        {"port with blank", {"c", "--remote-debugging-port= 80"}, {noDir, noPort, false}},
        {"headless=new", {"c", "--headless=new"}, {noDir, noPort, true}},
        {"test-type", {"c", "--test-type=webdriver"}, {noDir, noPort, true}},
        {"enable-automation", {"c", "--enable-automation"}, {noDir, noPort, true}},
        {"pipe", {"c", "--remote-debugging-pipe"}, {noDir, noPort, true}},
        {"field trials", {"c", "--disable-field-trial-config"}, {noDir, noPort, true}},
        {"case matters", {"c", "--Headless", "--ENABLE-AUTOMATION"}, {noDir, noPort, false}},
        {"tool folder",
         {"c", "--user-data-dir=/tmp/playwright_chromiumdev_profile-AbC"},
         {"/tmp/playwright_chromiumdev_profile-AbC", noPort, true}},
        {"tool folder in capitals",
         {"c", "--user-data-dir=/tmp/Puppeteer_dev_profile"},
         {"/tmp/Puppeteer_dev_profile", noPort, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares all fields at once, so a case also fails when a switch changes a field it
        // should leave alone.
        EXPECT_EQ(ChromiumLaunch(c.args), c.expected);
    }
}

TEST(ChromiumLaunch, PortRuleReadsDevToolsActivePort) {
    std::map<std::string, std::string> files = {
        {"/d/blank-first/DevToolsActivePort", "\n9222\n/devtools/browser/abc\n"},
        {"/d/crlf/DevToolsActivePort", "\r\n\t 4100 \r\n/devtools/browser/x"},
        {"/d/separators/DevToolsActivePort", "\u2028\u00855000\u2029/p"},
        {"/d/zero/DevToolsActivePort", "0\n/p"},
        {"/d/large/DevToolsActivePort", "65536\n/p"},
        {"/d/text/DevToolsActivePort", "port\n9222"},
        {"/d/empty/DevToolsActivePort", "\n\r\n"},
    };
    // Captures the map by reference, so the file added further down is visible to the path checks.
    auto read = [&](const std::string& path) -> std::optional<std::string> {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    struct Case {
        const char* name;
        ChromiumLaunch launch;
        std::optional<std::string> dir;
        std::optional<int> expected;
    };
    // The file outranks the switch: with 9333 on the command line and 9222 in the file, the answer
    // is 9222. A 0 is no answer from either source, and 65536 is refused because ports have 16
    // bits.
    const Case cases[] = {
        {"file before the switch", {noDir, 9333, false}, "/d/blank-first", 9222},
        {"blank line skipped", {noDir, 0, false}, "/d/blank-first", 9222},
        {"no switch, file read", {noDir, noPort, false}, "/d/crlf", 4100},
        {"unicode line breaks", {noDir, noPort, false}, "/d/separators", 5000},
        {"zero in file", {noDir, 0, false}, "/d/zero", noPort},
        {"out of range", {noDir, noPort, false}, "/d/large", noPort},
        {"not a number", {noDir, noPort, false}, "/d/text", noPort},
        {"only empty lines", {noDir, noPort, false}, "/d/empty", noPort},
        {"no file", {noDir, noPort, false}, "/d/missing", noPort},
        {"no folder", {noDir, 0, false}, noDir, noPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.launch.port(c.dir, read), c.expected);
    }

    // The browser's path beside the port, only for the port the file names.
    files["/d/port-only/DevToolsActivePort"] = "9222\n \n";
    // The path is returned only when the file's port equals the one asked for: the same file
    // answers for 4100 and not for 4101. This keeps a path from being joined to a port it does not
    // belong to. A second line of blanks counts as no path.
    const struct {
        const char* dir;
        int port;
        std::optional<std::string> expected;
    } paths[] = {
        {"/d/blank-first", 9222, "/devtools/browser/abc"},
        {"/d/crlf", 4100, "/devtools/browser/x"},
        {"/d/crlf", 4101, std::nullopt},
        {"/d/text", 9222, std::nullopt},
        {"/d/port-only", 9222, std::nullopt},
        {"/d/missing", 9222, std::nullopt},
    };
    for (const auto& c : paths)
        EXPECT_EQ(ChromiumLaunch::activeBrowserPath(c.dir, c.port, read), c.expected) << c.dir << " " << c.port;
}

// The DevTools ports of a running browser, from its /proc command line (arguments ending
// in zero bytes, or the one string a browser that rewrote its title leaves) and its data
// folder. The browser writes "DevToolsActivePort" only when it picks its port itself.
TEST(ChromiumLaunch, DevToolsPortsOfARunningBrowser) {
    using namespace std::string_literals;
    const std::string program = "/usr/lib/chromium/chromium";
    const std::string defaultDir = "/home/me/.config/chromium";
    // "/d/none" is left out on purpose: cases that use it have a data folder without a port file.
    const std::map<std::string, std::string> files = {
        {"/d/picked/DevToolsActivePort", "41234\n/devtools/browser/x\n"},
        {"/d/my data/DevToolsActivePort", "41235\n/devtools/browser/x\n"},
        {"/d/same/DevToolsActivePort", "9371\n/devtools/browser/x\n"},
        {"/d/garbage/DevToolsActivePort", "listening\n9371\n"},
        {defaultDir + "/DevToolsActivePort", "40001\n/devtools/browser/y\n"},
    };
    auto read = [&](const std::string& path) -> std::optional<std::string> {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    const struct Case {
        const char* name;
        // Contains zero bytes, so the cases need the s suffix; a plain literal would be cut off at
        // the first zero.
        std::string cmdline;
        std::optional<std::string> dataDir;
        // Candidates in the order to try them: the file's port, then the fixed port of the switch.
        // A file with 41234 and a switch with 9371 give both, since the file may be left from an
        // earlier run. If both name 9371 it is listed once, and 0 is not listed.
        std::vector<int> ports;
    } cases[] = {
        {"arguments, fixed port",
         program + "\0--user-data-dir=/d/none\0--remote-debugging-port=9371\0"s,
         "/d/none",
         {9371}},
        {"joined, fixed port", program + " --user-data-dir=/d/none --remote-debugging-port=9371\0"s, "/d/none", {9371}},
        {"joined, fixed port, a page after it",
         program + " --user-data-dir=/d/none --remote-debugging-port=9371 about:blank\0\0\0"s,
         "/d/none",
         {9371}},
        {"joined, no data folder: the default one's file first",
         program + " --remote-debugging-port=9371\0"s,
         noDir,
         {40001, 9371}},
        {"joined, port 0, a data folder with a blank",
         program + " --user-data-dir=/d/my data --remote-debugging-port=0\0"s,
         "/d/my data",
         {41235}},
        {"arguments, port 0, file",
         program + "\0--user-data-dir=/d/picked\0--remote-debugging-port=0\0"s,
         "/d/picked",
         {41234}},
        {"joined, port 0, file",
         program + " --user-data-dir=/d/picked --remote-debugging-port=0\0"s,
         "/d/picked",
         {41234}},
        {"port 0 without a file", program + " --user-data-dir=/d/none --remote-debugging-port=0\0"s, "/d/none", {}},
        {"port 0, garbage in the file",
         program + " --user-data-dir=/d/garbage --remote-debugging-port=0\0"s,
         "/d/garbage",
         {}},
        {"fixed port, then a bare host",
         program + " --user-data-dir=/d/garbage --remote-debugging-port=9371 example.org\0"s,
         "/d/garbage",
         {9371}},
        {"fixed port, garbage in the file",
         program + " --user-data-dir=/d/garbage --remote-debugging-port=9371\0"s,
         "/d/garbage",
         {9371}},
        {"fixed port and a file left by an earlier run",
         program + " --user-data-dir=/d/picked --remote-debugging-port=9371\0"s,
         "/d/picked",
         {41234, 9371}},
        {"file naming the switch's port",
         program + " --user-data-dir=/d/same --remote-debugging-port=9371\0"s,
         "/d/same",
         {9371}},
        {"no switch, a file", program + " --user-data-dir=/d/picked --no-first-run\0"s, "/d/picked", {41234}},
        {"its own folder, not the default one", program + " --user-data-dir=/d/none\0"s, "/d/none", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A joined command line has lost the borders between its arguments. The blank in "/d/my
        // data" must stay part of the folder, while "about:blank" or "example.org" after the port
        // must not spoil the value 9371.
        auto arguments = ProcessArguments::splitCommandLine(c.cmdline);
        ASSERT_TRUE(arguments);
        ChromiumLaunch launch(*arguments);
        // Checked before the ports, because a wrongly split folder would lead to the wrong file.
        EXPECT_EQ(launch.userDataDir, c.dataDir);
        // The default folder counts only when the command line names none. The last case has its
        // own folder without a file and must not pick up 40001 from the default one.
        EXPECT_EQ(launch.ports(defaultDir, read), c.ports);
    }
}

TEST(ChromiumLaunch, StandardReaderRefusesBrokenAndHugeFiles) {
    qgtest::TempDir folder{"qg-launch"};
    std::string dir = folder.path.string();
    auto write = [&](const std::string& text) { folder.write("DevToolsActivePort", text); };
    // Has no port switch, so each port found below must come from the file. No reader is passed to
    // port, which puts the standard one to work.
    ChromiumLaunch plain;
    write("41234\n/devtools/browser/id\n");
    EXPECT_EQ(plain.port(dir), 41234);
    EXPECT_EQ(plain.port(dir + "/"), 41234);
    // The byte 0xff cannot occur in UTF-8 text. The digits before it must not be taken for port
    // 4123.
    write("4123\xff\n");
    EXPECT_EQ(plain.port(dir), noPort);
    // The first line alone would be a valid port 80; the file is refused for its size.
    write("80\n" + std::string(100 * 1024, 'x'));
    EXPECT_EQ(plain.port(dir), noPort);
    // Gives the missing-file case and also clears the path, since mkfifo fails when the name
    // already exists.
    std::remove((dir + "/DevToolsActivePort").c_str());
    EXPECT_EQ(plain.port(dir), noPort);
    // Nobody writes to the pipe: a reader that waited for a writer would never return.
    ASSERT_EQ(::mkfifo((dir + "/DevToolsActivePort").c_str(), 0600), 0);
    EXPECT_EQ(plain.port(dir), noPort);
}

TEST(ChromiumLaunch, StandardizesPaths) {
    setenv("HOME", "/home/tester", 1);
    // "~" expands only when it stands alone or before a slash, so "~other/x" is kept. In
    // "/a/../../b/./c//" the second ".." is already at the root and has no effect, which leaves
    // "/b/c". A relative path keeps its ".." and loses just the trailing slash, and an empty path
    // stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"~", "/home/tester"},
        {"~/x/", "/home/tester/x"},
        {"~other/x", "~other/x"},
        {"/a/../../b/./c//", "/b/c"},
        {"/", "/"},
        {"//", "/"},
        {"rel/../x/", "rel/../x"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ChromiumLaunch::standardized(path), expected);
    }
}

TEST(BrowserInstance, JsonLeavesAbsentFieldsOut) {
    BrowserInstance bare("org.chromium.Chromium", 42, std::nullopt, {}, std::nullopt);
    // An absent value leaves no key at all, not a null, while isAutomation is written even when
    // false. The keys come out sorted because nlohmann::json keeps objects in an ordered map by
    // default.
    EXPECT_EQ(nlohmann::json(bare).dump(),
              R"({"bundleID":"org.chromium.Chromium","launch":{"isAutomation":false},"pid":42})");

    // Port 0 is what the command line asked for and 9222 is the port in use. They are stored
    // apart, as debuggingPort and port, and the 0 must be written and not dropped as if it were
    // absent.
    BrowserInstance full("org.chromium.Chromium", 7, 1.5e9, {"c", "--user-data-dir=/p", "--remote-debugging-port=0"},
                         9222);
    // Set after construction because the constructor call does not cover it; without this line the
    // round trip would not test the field.
    full.portOwner = 7;
    auto json = nlohmann::json(full);
    EXPECT_EQ(
        json.dump(),
        R"({"bundleID":"org.chromium.Chromium","launch":{"debuggingPort":0,"isAutomation":false,"userDataDir":"/p"},)"
        R"("launchedAt":1500000000.0,"pid":7,"port":9222,"portOwner":7})");
    EXPECT_EQ(json.get<BrowserInstance>(), full);
    // Equal instances must have equal hashes, or an unordered container would lose one that was
    // read back from JSON.
    EXPECT_EQ(std::hash<BrowserInstance>{}(json.get<BrowserInstance>()), std::hash<BrowserInstance>{}(full));
    EXPECT_NE(full, bare);

    // Absence is accepted for optional fields only: "launch" is required, and within it an empty
    // object fails as well.
    EXPECT_THROW(nlohmann::json::parse(R"({"bundleID":"x","pid":1})").get<BrowserInstance>(),
                 nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"bundleID":"x","pid":1,"launch":{}})").get<BrowserInstance>(),
                 nlohmann::json::exception);
}
