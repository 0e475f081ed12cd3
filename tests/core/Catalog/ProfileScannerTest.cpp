/*
 * Checks how browser profiles are read from disk: Chromium's "Local State" and "Preferences",
 * Firefox's profiles.ini and containers.json, and the INI parser below the latter. Most tests
 * write a small data folder into a TempDir, scan it and compare the profiles found. Damaged or
 * missing files must give an empty list, while special files and files without read permission
 * must also be reported as a reason. The permission test does its scanning in a forked child
 * without root's rights, as root could read the locked files anyway.
 */
#include "Catalog/BrowserCatalog.hpp"
#include "Catalog/INI.hpp"
#include "Catalog/ProfileAvatar.hpp"
#include "Catalog/ProfileScanner.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

using namespace qg;
using qgtest::TempDir;
namespace fs = std::filesystem;

namespace {

// Keeps the order of the list, so that comparing ids also checks the sorting.
std::vector<std::string> ids(const std::vector<BrowserProfile>& profiles) {
    std::vector<std::string> out;
    for (const auto& p : profiles) out.push_back(p.id);
    return out;
}

// Returns a reference into the given list, which must outlive it. An unknown id throws, which ends
// the test as failed instead of handing back a made-up profile.
const BrowserProfile& byID(const std::vector<BrowserProfile>& profiles, const std::string& id) {
    for (const auto& p : profiles)
        if (p.id == id) return p;
    throw std::runtime_error("no profile " + id);
}

// Runs `check` in a child process that cannot read files it has no permission
// for (root gives up its rights there), so permission tests hold when run as root.
bool holdsUnprivileged(const std::function<bool()>& check) {
    // The check runs in the child alone, so its result must come back as the exit status: 0 for
    // true, 1 for false. A failed EXPECT in there would never reach the parent's test result,
    // which is why checks return a bool.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Groups and group id have to go before the user id, since after setuid the process no
        // longer has the right to change them. Status 2 marks a child that could not give up its
        // rights.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that was killed by a signal, or that ended with 1 or 2, counts as a failed check.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(ProfileScanner, ChromiumProfilesInRankOrderWithNamesColoursAndPictures) {
    TempDir dir;
    // The keys cover the sorting and the fallbacks. "Default" comes first, then the numbered
    // profiles by number, so 2 stands before 10, then the others. An entry that is no object
    // ("Guest") is still listed under its id, while ".." is left out because it would lead outside
    // the data folder.
    dir.write("Local State", R"({"profile": {"info_cache": {
        "Profile 10": {"name": "Ten", "default_avatar_fill_color": true},
        "Default": {"name": "Ada", "user_name": "ada@example.com", "default_avatar_fill_color": -16777216,
                    "gaia_picture_file_name": "../elsewhere.png"},
        "Profile 2": {"user_name": "", "profile_highlight_color": 4281545523, "default_avatar_stroke_color": -1,
                      "gaia_picture_file_name": "own.png"},
        "Guest": 5,
        "Profile x": {"name": ""},
        "..": {"name": "outside"},
        "Profile 3": {"gaia_picture_file_name": "."}
    }}})");
    dir.write("Default/Google Profile Picture.png", "png");
    // The file exists on purpose: "../elsewhere.png" must be turned down for leaving the profile's
    // folder, not because nothing is found there.
    dir.write("elsewhere.png", "png");
    dir.write("Profile 2/own.png", "png");
    // Both pictures are present, so the test shows that the one named in "Local State" wins over
    // the one with the fixed name.
    dir.write("Profile 2/Google Profile Picture.png", "png");
    fs::create_directories(dir / "Profile 3/Google Profile Picture.png");  // a folder is no picture
    dir.write("Default/Preferences", R"({"account_info": [{"email": "ADA@Example.com"},
        {"email": " \u00a0bob@example.com\t"}, {"email": "nobody"}, {"gaia": "x"}]})");

    auto profiles = ProfileScanner::chromium(dir.path);
    EXPECT_EQ(ids(profiles),
              (std::vector<std::string>{"Default", "Profile 2", "Profile 3", "Profile 10", "Guest", "Profile x"}));

    const auto& ada = byID(profiles, "Default");
    EXPECT_EQ(ada.name, "Ada");
    EXPECT_EQ(ada.path, dir / "Default");
    EXPECT_EQ(ada.email, "ada@example.com");
    EXPECT_EQ(ada.googleAccounts, (std::vector<std::string>{"ada@example.com", "bob@example.com"}));
    EXPECT_EQ(ada.accountsText(), "ada@example.com, bob@example.com");
    EXPECT_EQ(ada.avatarColor, 0xFF000000u);
    EXPECT_EQ(ada.avatarTextColor, std::nullopt);
    EXPECT_EQ(ada.avatarPath, (dir / "Default/Google Profile Picture.png").string());
    EXPECT_TRUE(ada.containers.empty());

    const auto& two = byID(profiles, "Profile 2");
    EXPECT_EQ(two.name, "Profile 2");
    // An empty user_name counts as no email, and with no accounts the text is absent rather than
    // empty.
    EXPECT_EQ(two.email, std::nullopt);
    EXPECT_TRUE(two.googleAccounts.empty());
    EXPECT_EQ(two.accountsText(), std::nullopt);
    // The number is 0xFF333333 written in decimal; the stroke colour -1 wraps to opaque white.
    EXPECT_EQ(two.avatarColor, 4281545523u);
    EXPECT_EQ(two.avatarTextColor, 0xFFFFFFFFu);
    EXPECT_EQ(two.avatarPath, (dir / "Profile 2/own.png").string());

    // Neither candidate is a file: "." names the profile's folder itself, and the fixed picture
    // name is a folder here.
    EXPECT_EQ(byID(profiles, "Profile 3").avatarPath, std::nullopt);
    EXPECT_EQ(byID(profiles, "Profile 10").avatarColor, std::nullopt);
    EXPECT_EQ(byID(profiles, "Guest").name, "Guest");
    // An empty name that is present is kept; the id steps in only when the name is missing, as for
    // "Profile 2".
    EXPECT_EQ(byID(profiles, "Profile x").name, "");
}

TEST(ProfileScanner, ChromiumFilesThatGiveNoProfiles) {
    // One text that is no JSON, then valid JSON with the wrong type or a missing key at each level
    // down to info_cache.
    const char* states[] = {"not json", "[]", R"({"profile": []})", R"({"profile": {"info_cache": []}})",
                            R"({"profile": {}})"};
    for (auto text : states) {
        SCOPED_TRACE(text);
        TempDir dir;
        dir.write("Local State", text);
        EXPECT_TRUE(ProfileScanner::chromium(dir.path).empty());
    }
    EXPECT_TRUE(ProfileScanner::chromium("/nonexistent/qg").empty());
    // A pipe in place of the file is never waited for, a link to a device never read
    // to its end: the browser has no profiles, and the catalog says why.
    TempDir fifo;
    // Opening a pipe for reading blocks until someone writes to it, so a scanner that simply
    // opened this file would hang the test.
    ASSERT_EQ(::mkfifo((fifo / "Local State").c_str(), 0600), 0);
    TempDir zero;
    fs::create_symlink("/dev/zero", zero / "Local State");
    TempDir ini;
    fs::create_symlink("/dev/zero", ini / "profiles.ini");
    // Holds a reference to the folder, so the three TempDirs must live until the loop is done.
    struct Case {
        const TempDir& dir;
        BrowserFamily family;
        const char* file;
        const char* kind;
    };
    for (const auto& c : {Case{fifo, BrowserFamily::chromium, "Local State", "a named pipe"},
                          Case{zero, BrowserFamily::chromium, "Local State", "a character device"},
                          Case{ini, BrowserFamily::firefox, "profiles.ini", "a character device"}}) {
        SCOPED_TRACE(c.file + std::string(" as ") + c.kind);
        const BrowserDefinition definition("c", "C", c.family, "/c", c.dir.path.string(), false, {});
        EXPECT_TRUE(ProfileScanner::profiles(definition).empty());
        auto problem = ProfileScanner::profileListProblem(definition);
        ASSERT_TRUE(problem);
        // Such a file is a problem to report but does not count as refused.
        EXPECT_FALSE(problem->refused);
        EXPECT_EQ(problem->text,
                  "Could not read " + (c.dir / c.file).string() + ": it is " + c.kind + ", not a regular file");
    }

    TempDir profile;
    profile.write("Preferences", R"({"account_info": [{"email": "a@b.c"}, 3]})");
    EXPECT_EQ(ProfileScanner::googleAccounts(profile.path, "me"), std::vector<std::string>{"me"});
}

TEST(ProfileScanner, FirefoxProfilesFromProfilesIni) {
    TempDir root;
    // Profiles keep the order of the file, not of their numbers. "Profile2" falls out for want of
    // a Path. "Profile3" falls out because its key is "Name " with a blank, so it has no Name.
    // Install sections are no profiles, and line ends may be CRLF.
    root.write("profiles.ini",
               "[General]\nStartWithLastProfile=1\n"
               "[Profile1]\nName=work\nIsRelative=1\nPath=Profiles/abc.work\n"
               "[Profile0]\r\nName=default\r\nIsRelative=0\r\nPath=/tmp/p\r\n"
               "[Profile2]\nName=nopath\n"
               "[Profile3]\nName = spaced\nPath=x\n"
               "[Install123]\nDefault=Profiles/abc.work\n");
    // Identity 2 is not public and 8 has text as its id, so both are left out. Without a name, the
    // localisation key gives "Work" for 3, and 7 falls back to "Container 7". A "public" that is
    // no boolean does not hide an identity, an empty colour counts as none, and an unknown colour
    // name is passed on.
    root.write("Profiles/abc.work/containers.json", R"({"identities": [
        {"userContextId": 1, "public": true, "name": "Banking", "color": "green"},
        {"userContextId": 2, "public": false, "name": "Hidden"},
        {"userContextId": 3, "l10nID": "user-context-work", "color": ""},
        {"userContextId": 7},
        {"userContextId": "8", "name": "text id"},
        {"userContextId": 9, "public": "no", "name": "Nine", "color": "turquoise"}]})");

    auto profiles = ProfileScanner::firefox(root.path);
    ASSERT_EQ(ids(profiles), (std::vector<std::string>{"work", "default"}));
    EXPECT_EQ(profiles[0].name, "work");
    EXPECT_EQ(profiles[0].path, root / "Profiles/abc.work");
    EXPECT_EQ(profiles[0].avatarColor, ProfileAvatars::stableColor("work"));
    EXPECT_EQ(profiles[0].containers, (std::vector<FirefoxContainer>{{"1", "Banking", "green"},
                                                                     {"3", "Work", std::nullopt},
                                                                     {"7", "Container 7", std::nullopt},
                                                                     {"9", "Nine", "turquoise"}}));
    // IsRelative=0 means that the path is taken as it stands and not joined to the root.
    EXPECT_EQ(profiles[1].path, fs::path("/tmp/p"));
    EXPECT_TRUE(profiles[1].googleAccounts.empty());
    EXPECT_FALSE(profiles[1].email || profiles[1].avatarPath || profiles[1].avatarTextColor);

    // One byte that is not valid UTF-8 makes the whole file give no profiles, not just the section
    // it stands in.
    root.write("profiles.ini", "[Profile0]\nName=caf\xE9\nPath=x\n");  // Latin-1, not UTF-8
    EXPECT_TRUE(ProfileScanner::firefox(root.path).empty());
    EXPECT_TRUE(ProfileScanner::firefox("/nonexistent/qg").empty());
}

TEST(ProfileScanner, FirefoxEsrFilesAsWritten) {
    // profiles.ini and containers.json as firefox-esr wrote them for a new profile.
    const fs::path root = fs::path(QG_FIXTURES) / "Catalog/firefox";
    auto profiles = ProfileScanner::firefox(root);
    ASSERT_EQ(ids(profiles), (std::vector<std::string>{"default-esr", "work"}));
    EXPECT_TRUE(profiles[0].containers.empty());
    EXPECT_EQ(profiles[1].path, root / "tse8kvzy.work");
    // The built-in containers carry only their localisation key ("l10nId"); the
    // internal ones are not public.
    EXPECT_EQ(
        profiles[1].containers,
        (std::vector<FirefoxContainer>{
            {"1", "Personal", "blue"}, {"2", "Work", "orange"}, {"3", "Banking", "green"}, {"4", "Shopping", "pink"}}));
}

TEST(INI, Parse) {
    using Sections = std::vector<INI::Section>;
    struct Case {
        const char* text;
        Sections sections;
    };
    // A line is trimmed as a whole and then cut at its first "=", so "k2 = v " gives the key "k2 "
    // and the value " v". Keys before the first section are dropped, a repeated key keeps its last
    // value, and sections with the same name stay separate. Vertical tab, U+2028 and U+0085 end a
    // line too. A section without values is still listed.
    const Case cases[] = {
        {"", {}},
        {"; comment\n# another\n\n", {}},
        {"a=1\n[S]\nb=2", {{"S", {{"b", "2"}}}}},
        {"[S]\nk=a=b\nk2 = v \nnoequals\n", {{"S", {{"k", "a=b"}, {"k2 ", " v"}}}}},
        {"  [ A ]  \r\nx=1\r\nx=2\r\n[ A ]\vy=3", {{" A ", {{"x", "2"}}}, {" A ", {{"y", "3"}}}}},
        {"[S]\xE2\x80\xA8k=v\xC2\x85;k=w", {{"S", {{"k", "v"}}}}},
        {"[S]\n\t; not a value\n", {{"S", {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(INI::parse(c.text), c.sections);
    }
}

TEST(ProfileScanner, WithheldProfileData) {
    TempDir support;
    // Others may pass through the folder but not list it. Without this the child, running under
    // another user id, would fail at the folder and never reach the locked file.
    fs::permissions(support.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    auto locked = [&](const std::string& relative) {
        auto file = support.write(relative, "{}");
        // Opens each folder between the file and the support folder for passing through, so that
        // only the file itself refuses to be read. The walk ends at support.path, so the file must
        // lie below it.
        for (auto folder = file.parent_path(); folder != support.path; folder = folder.parent_path())
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(file, fs::perms::none);
    };
    locked("Google/Chrome/Local State");
    locked("Firefox/profiles.ini");
    support.write("BraveSoftware/Brave-Browser/Local State", R"({"profile": {"info_cache": {}}})");
    fs::permissions(support / "BraveSoftware", fs::perms::all);
    fs::permissions(support / "BraveSoftware/Brave-Browser", fs::perms::all);
    // The contrast to the locked files: readable but without profiles, which must not be taken for
    // withheld data.
    fs::permissions(support / "BraveSoftware/Brave-Browser/Local State", fs::perms::all);
    // This locked file belongs to a browser of the family "other", for which no profile list is
    // read, so it must not be reported.
    locked("Safari/profiles.ini");

    auto found = [&](std::string id, BrowserFamily family, std::optional<std::string> dataDir) {
        return BrowserDefinition(id, id, family, "/usr/bin/" + id,
                                 dataDir ? std::optional((support / *dataDir).string()) : std::nullopt, false, {});
    };
    std::vector<BrowserDefinition> installed{found("google-chrome", BrowserFamily::chromium, "Google/Chrome"),
                                             found("firefox", BrowserFamily::firefox, "Firefox"),
                                             found("brave", BrowserFamily::chromium, "BraveSoftware/Brave-Browser"),
                                             found("vivaldi", BrowserFamily::chromium, "Vivaldi"),
                                             found("safari", BrowserFamily::safari, std::nullopt)};
    std::vector<BrowserDefinition> custom{BrowserDefinition("locked.other", "Other", BrowserFamily::other, "/o",
                                                            (support / "Safari").string(), false, {})};
    // The catalog lists the installed browsers first and then the custom one, which gives six
    // flags. Only Chrome and Firefox have a list that refuses reading; Brave's is readable,
    // Vivaldi's folder does not exist, Safari has none, and the custom browser's is not looked at.
    EXPECT_TRUE(holdsUnprivileged([&] {
        auto catalog = BrowserCatalog::assemble(installed, custom, true);
        std::vector<bool> blocked;
        for (const auto& b : catalog.browsers) blocked.push_back(b.dataBlocked && b.profiles.empty());
        auto listed = catalog.blockedBrowsers();
        return blocked == std::vector<bool>{true, true, false, false, false, false} && listed.size() == 2 &&
               listed[0].definition.id == "google-chrome" && listed[1].definition.id == "firefox";
    }));
    // Without scanning, nothing is read and nothing is withheld.
    EXPECT_TRUE(holdsUnprivileged(
        [&] { return BrowserCatalog::assemble(installed, custom, false).blockedBrowsers().empty(); }));
}
