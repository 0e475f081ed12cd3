/*
 * Takes browser discovery on a freedesktop system from its smallest step to the finished catalog:
 * splitting an Exec line, parsing one desktop entry, ordering the application folders and looking
 * ids up in the table of known browsers. The later tests chain these steps, so that folders give
 * entries, entries give web handlers, and handlers plus custom definitions give a catalog with
 * profiles. They work in temporary trees, from which the expected paths are built, and a fixture
 * prepares the tree most of them start from. Small builders write the desktop entries, Local State
 * and profiles.ini files that the readers then parse.
 */
#include "Catalog/BrowserCatalog.hpp"
#include "Catalog/DesktopEntries.hpp"
#include "Catalog/DesktopEntry.hpp"
#include "Catalog/DesktopExec.hpp"
#include "Catalog/KnownLinuxBrowsers.hpp"
#include "Setup/RouterSetup.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qg;
using qgtest::TempDir;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// A field code is dropped only when it is an argument by itself. In "app --url=%u" it is part of a
// longer argument, so the text stays as written.
TEST(DesktopExec, ArgumentsWithoutFieldCodes) {
    struct Case {
        const char* exec;
        Args arguments;
    };
    // The Flatpak row also loses "--file-forwarding" and its "@@u" and "@@" markers, which only
    // make sense around a file or URL. A backslash escapes inside double quotes only: the quoted
    // row yields a"b\c, while outside quotes the backslash stays and the space after it still
    // splits. "%%" becomes "%" without a second pass, so "%%u" ends as the literal "%u". An empty
    // pair of quotes is kept as an empty argument, and a missing closing quote runs to the end of
    // the line.
    const Case cases[] = {
        {"/usr/bin/foo --new-window %u", {"/usr/bin/foo", "--new-window"}},
        {"\"/opt/My App/app\"  %U", {"/opt/My App/app"}},
        {"app --url=%u", {"app", "--url=%u"}},
        {"/usr/bin/flatpak run --branch=stable --command=firefox --file-forwarding org.mozilla.firefox @@u %U @@",
         {"/usr/bin/flatpak", "run", "--branch=stable", "--command=firefox", "org.mozilla.firefox"}},
        {"app \"unbalanced arg", {"app", "unbalanced arg"}},
        {"app \"\" x", {"app", "", "x"}},
        {"app \"a\\\"b\\\\c\"", {"app", "a\"b\\c"}},
        {"a\\ b\tc", {"a\\", "b", "c"}},
        {"app 100%% %%u", {"app", "100%", "%u"}},
        {" %f %F %i %c %k ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(DesktopExec::arguments(c.exec), c.arguments);
    }
}

// The predicate stands in for the file system, so the result does not depend on what the host has
// installed.
TEST(DesktopExec, ResolveOnSearchPath) {
    auto inBin = [](const std::string& path) { return path == "/usr/bin/foo" || path == "/opt/b/foo"; };
    // An absolute program comes back unchanged, although the predicate rejects this one.
    EXPECT_EQ(DesktopExec::resolve("/abs/foo", "/usr/bin", inBin), "/abs/foo");
    // Without a search path a built-in one applies, and it includes /usr/bin.
    EXPECT_EQ(DesktopExec::resolve("foo", std::nullopt, inBin), "/usr/bin/foo");
    // Empty elements are skipped and the first hit wins: /opt/a has no foo, /opt/b has one, so
    // /usr/bin is not reached.
    EXPECT_EQ(DesktopExec::resolve("foo", "::/opt/a:/opt/b:/usr/bin", inBin), "/opt/b/foo");
    // A given search path replaces the built-in one, so /usr/bin/foo is not found here. A failed
    // search returns the bare name rather than an error.
    EXPECT_EQ(DesktopExec::resolve("foo", "/opt/a", inBin), "foo");
    EXPECT_EQ(DesktopExec::resolve("bar", std::nullopt, inBin), "bar");
}

TEST(DesktopEntry, Parse) {
    // The defaults let a rejected row stop after its flag and an accepted one name only the fields
    // it is about.
    struct Case {
        const char* text;
        bool parses;
        const char* name = "";
        Args exec = {};
        Args mimeTypes = {};
        bool hidden = false;
    };
    // Only keys of the [Desktop Entry] group count, and the first of two equal keys wins:
    // "Exec=other" and the action's NoDisplay change nothing. Name[de] does not replace Name.
    // Blank items in MimeType are dropped and the others trimmed. "NoDisplay=True" does not hide,
    // because the value is compared with its case. "Exec=%u" is rejected since nothing is left to
    // run once the field code is gone, and Type may be missing but not be Link.
    const Case cases[] = {
        {"[Desktop Entry]\nName[de]=Netz\nName=Web\nExec=web %u\nMimeType= x-scheme-handler/https ; ;text/html\n",
         true,
         "Web",
         {"web"},
         {"x-scheme-handler/https", "text/html"}},
        {"Name=Before\n[Desktop Entry]\nName=Web\nExec=web\nExec=other\n[Desktop Action "
         "new]\nName=New\nNoDisplay=true\n",
         true,
         "Web",
         {"web"}},
        {"  [Desktop Entry]  \r\n  Name  =  Web  \r\n#Exec=no\r\nExec = web\r\nType=Application\r\n",
         true,
         "Web",
         {"web"}},
        {"[Desktop Entry]\nType=Link\nName=Web\nExec=web\n", false},
        {"[Desktop Entry]\nName=Web\nExec=web\nNoDisplay=True\n", true, "Web", {"web"}, {}, false},
        {"[Desktop Entry]\nName=Web\nExec=web\nHidden=true\n", true, "Web", {"web"}, {}, true},
        {"[Desktop Entry]\nName=Web\nExec=web\nNoDisplay=true\n", true, "Web", {"web"}, {}, true},
        {"[Desktop Entry]\nExec=web\n", false},
        {"[Desktop Entry]\nName=Web\nExec=%u\n", false},
        {"[Desktop Entry]\nName=Web\n", false},
        {"[Other]\nName=Web\nExec=web\n", false},
        {"[Desktop Entry]\nName=C:\\dir\nExec=web\n", true, "C:\\dir", {"web"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto entry = DesktopEntry::parse(c.text, "id", "/p/id.desktop");
        // Fatal on purpose: a row that should parse but does not would otherwise leave nothing to
        // compare below.
        ASSERT_EQ(entry.has_value(), c.parses);
        if (!entry) continue;
        EXPECT_EQ(*entry, (DesktopEntry{"id", c.name, c.exec, c.mimeTypes, c.hidden, "/p/id.desktop"}));
    }
    // One of the two web schemes is enough. The scheme name is matched with its case, so "HTTPS"
    // in the second entry does not count.
    auto web = DesktopEntry::parse("[Desktop Entry]\nName=W\nExec=w\nMimeType=x-scheme-handler/http;", "w", "/w");
    EXPECT_TRUE(web->handlesWebLinks());
    auto other = DesktopEntry::parse("[Desktop Entry]\nName=W\nExec=w\nMimeType=x-scheme-handler/HTTPS;", "w", "/w");
    EXPECT_FALSE(other->handlesWebLinks());
}

// Order matters in these lists, because an entry in an earlier folder hides the same id in a later
// one.
TEST(DesktopEntries, ApplicationDirectories) {
    const fs::path home = "/home/ada";
    // An empty XDG_DATA_HOME counts as unset and gives ~/.local/share. Paths are normalised before
    // duplicates are dropped: "/usr/share/" and "/usr/./share" are one folder, kept at its first
    // place, and "/opt/x/../y" becomes "/opt/y".
    auto dirs = DesktopEntries::applicationDirectories(
        home, {{"XDG_DATA_HOME", ""}, {"XDG_DATA_DIRS", ":/usr/share/:/usr/local/share::/usr/./share:/opt/x/../y:"}});
    EXPECT_EQ(dirs,
              (std::vector<fs::path>{
                  "/home/ada/.local/share/applications", "/usr/share/applications", "/usr/local/share/applications",
                  "/opt/y/applications", "/home/ada/.local/share/flatpak/exports/share/applications",
                  "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"}));
    // A leading "~" is expanded with the home folder passed in. With XDG_DATA_DIRS unset,
    // /usr/local/share comes before /usr/share. The user's Flatpak folder stays under
    // ~/.local/share even though the data home has moved.
    auto defaults = DesktopEntries::applicationDirectories(home, {{"XDG_DATA_HOME", "~/data/"}});
    EXPECT_EQ(defaults, (std::vector<fs::path>{
                            "/home/ada/data/applications", "/usr/local/share/applications", "/usr/share/applications",
                            "/home/ada/.local/share/flatpak/exports/share/applications",
                            "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"}));
}

TEST(KnownLinuxBrowsers, TableLookups) {
    // Every desktop id finds its own row: no id is listed twice.
    for (const auto& row : KnownLinuxBrowsers::all)
        for (const auto& id : row.desktopIDs) EXPECT_EQ(KnownLinuxBrowsers::entry(id), &row) << id;
    // Comparing the pointers shows that both ids lead to the same row, not merely to equal ones.
    EXPECT_EQ(KnownLinuxBrowsers::entry("firefox-esr"), KnownLinuxBrowsers::entry("firefox"));
    EXPECT_EQ(KnownLinuxBrowsers::entry("chromium-browser")->name, "Chromium");
    EXPECT_EQ(KnownLinuxBrowsers::entry("brave_brave")->dataDirs.size(), 2u);
    // Ids are matched with their case, and a display name is not an id.
    EXPECT_EQ(KnownLinuxBrowsers::entry("Chromium"), nullptr);
    EXPECT_EQ(KnownLinuxBrowsers::entry("app.zen_browser.zen")->family, BrowserFamily::firefox);

    TempDir home;
    const auto& brave = *KnownLinuxBrowsers::entry("brave_brave");
    // With neither candidate on disk there is still an answer, the "current" folder. Once "common"
    // holds data, the lookup below switches to it.
    EXPECT_EQ(KnownLinuxBrowsers::dataDir(brave, home.path),
              home / "snap/brave/current/.config/BraveSoftware/Brave-Browser");
    home.write("snap/brave/common/.config/BraveSoftware/Brave-Browser/Local State", "{}");
    EXPECT_EQ(KnownLinuxBrowsers::dataDir(brave, home.path),
              home / "snap/brave/common/.config/BraveSoftware/Brave-Browser");
}

namespace {

// Builds an entry that handles web links. The returned pointer refers to one buffer per thread and
// is good only until the next call, so use the text before building another. The extra lines land
// after MimeType, still inside the [Desktop Entry] group, which is why "Hidden=true\n" takes
// effect there.
const char* webEntry(const char* name, const char* exec, const char* extra = "") {
    static thread_local std::string text;
    text = std::string("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + exec +
           "\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n" + extra;
    return text.c_str();
}

}  // namespace

// A home folder and XDG tree with the real chromium and firefox-esr entries and
// hand-made entries for the cases around them.
class FreedesktopTree : public ::testing::Test {
  protected:
    // Each hand-made entry stands for one rule of loading or filtering. Adding or renaming one
    // changes the id lists and the catalog indexes that the tests below expect.
    void SetUp() override {
        const fs::path fixtures = fs::path(QG_FIXTURES) / "Catalog";
        auto system = tree / "usr/share/applications";
        fs::create_directories(system);
        fs::copy_file(fixtures / "applications/chromium.desktop", system / "chromium.desktop");
        fs::copy_file(fixtures / "applications/firefox-esr.desktop", system / "firefox-esr.desktop");
        // The subfolder becomes part of the id: kde/reader.desktop is "kde-reader". The program
        // has no path, so it must be looked up on the search path.
        tree.write("usr/share/applications/kde/reader.desktop", webEntry("Reader", "reader-browser --private %u"));
        // This entry and the next declare the web schemes like a browser does, yet must not appear
        // among the handlers.
        tree.write("usr/share/applications/quillgate.desktop", webEntry("QuillGate", "quillgate %U"));
        tree.write("usr/share/applications/re.ulvedrin.Junction.desktop", webEntry("Junction", "junction %u"));
        tree.write("usr/share/applications/hidden-web.desktop", webEntry("Hidden", "hidden %u", "NoDisplay=true\n"));
        // Has no web MIME type, so it is loaded but is no handler.
        tree.write("usr/share/applications/editor.desktop", "[Desktop Entry]\nName=Editor\nExec=editor %F\n");
        tree.write("usr/share/applications/shadowed.desktop", webEntry("Shadowed", "shadowed %u"));
        tree.write("usr/share/applications/broken.desktop", webEntry("Broken", "broken %u"));
        // A linked folder pointing back at its own parent must not make the listing loop.
        fs::create_directory_symlink(system, system / "loop");

        // The data home hides same-named entries of later folders, even when its own
        // file is unusable: hidden, invalid, or not a file at all.
        tree.write("home/.local/share/applications/shadowed.desktop",
                   webEntry("Shadowed", "shadowed %u", "Hidden=true\n"));
        // A folder with an entry's name still claims that id, so the valid broken.desktop in the
        // system folder must not surface.
        fs::create_directories(tree / "home/.local/share/applications/broken.desktop");
        ::mkfifo((tree / "home/.local/share/applications/pipe.desktop").c_str(), 0600);  // never opened
        tree.write("home/.local/share/flatpak/exports/share/applications/org.mozilla.firefox.desktop",
                   webEntry("Firefox (Flatpak)",
                            "/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=firefox --file-forwarding "
                            "org.mozilla.firefox @@u %u @@"));

        // firefox-esr's own profiles live in the second of the two Firefox folders.
        fs::create_directories(tree / "home/.mozilla");
        fs::copy(fixtures / "firefox", tree / "home/.mozilla/firefox", fs::copy_options::recursive);
        // The lookup accepts executable files only, hence the permission change after writing. The
        // content does not matter, as nothing here runs it.
        tree.write("bin/reader-browser", "#!/bin/sh\n");
        fs::permissions(tree / "bin/reader-browser", fs::perms::owner_all);
    }

    // The same folder is named twice, with and without a trailing slash, so entries would show up
    // doubled if the folders were not merged. XDG_DATA_HOME is left out, which makes the data home
    // ~/.local/share inside the tree.
    std::map<std::string, std::string> environment() const {
        return {{"XDG_DATA_DIRS", (tree / "usr/share").string() + ":" + (tree / "usr/share/").string()}};
    }
    fs::path home() const { return tree / "home"; }

    // GoogleTest creates a new fixture object for each test, so a test may alter its tree without
    // affecting another.
    TempDir tree;
};

TEST_F(FreedesktopTree, LoadsHandlersFromTheXdgTree) {
    auto folders = DesktopEntries::applicationDirectories(home(), environment());
    auto entries = DesktopEntries::load(folders);
    std::vector<std::string> ids;
    for (const auto& e : entries) ids.push_back(e.id);
    // Folders come in order of precedence and ids are sorted within a folder: "shadowed" from the
    // data home first, the system entries next, the Flatpak export last. "broken", "pipe" and
    // anything reached through "loop" are absent.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"shadowed", "chromium", "editor", "firefox-esr", "hidden-web", "kde-reader",
                                        "quillgate", "re.ulvedrin.Junction", "org.mozilla.firefox"}));
    // A hidden entry stays in the loaded list, where it blocks the later entry with its id.
    // Leaving it out is up to httpHandlers.
    EXPECT_TRUE(entries[0].hidden);
    EXPECT_EQ(entries[0].path, (home() / ".local/share/applications/shadowed.desktop").string());

    auto handlers = DesktopEntries::httpHandlers(home(), environment());
    ids.clear();
    for (const auto& e : handlers) ids.push_back(e.id);
    // Five of the nine entries drop out: "shadowed" and "hidden-web" are hidden, "editor" handles
    // no web links, and "quillgate" and Junction are excluded by id.
    EXPECT_EQ(ids, (std::vector<std::string>{"chromium", "firefox-esr", "kde-reader", "org.mozilla.firefox"}));
    EXPECT_EQ(handlers[0].name, "Chromium Web Browser");
    EXPECT_EQ(handlers[0].exec, (Args{"/usr/bin/chromium"}));
    EXPECT_EQ(DesktopEntries::httpHandlers(entries, std::nullopt).size(), 4u);  // "quillgate" is excluded anyway
    // The second argument names one more id to leave out. Without "chromium", the next handler
    // moves to the front.
    EXPECT_EQ(DesktopEntries::httpHandlers(entries, std::string("chromium")).front().id, "firefox-esr");
}

TEST_F(FreedesktopTree, DiscoversTheCatalog) {
    auto handlers = DesktopEntries::httpHandlers(home(), environment());
    std::vector<BrowserDefinition> custom{
        BrowserDefinition("mine", "Mine", BrowserFamily::chromium, "/opt/mine", std::nullopt, true, {})};
    // The first folder of the search path does not exist and must be passed over before "bin"
    // supplies reader-browser.
    auto catalog = BrowserCatalog::discover(handlers, custom, home(), "/nonexistent:" + (tree / "bin").string(),
                                            DesktopExec::isExecutableFile);
    // The four handlers keep their order and the custom browser follows, which fixes the indexes
    // used below.
    ASSERT_EQ(catalog.browsers.size(), 5u);
    EXPECT_FALSE(catalog.browserLevelOnly);

    // The display name comes from the table of known browsers, not from the entry's "Firefox
    // (Flatpak)". The first word of the command becomes the program and the rest are kept as
    // arguments, without the forwarding parts. The data folder is the one inside the Flatpak
    // sandbox; nothing was created there, so the profile list is empty.
    const auto& flatpak = catalog.browsers[3];
    EXPECT_EQ(
        flatpak.definition,
        BrowserDefinition("org.mozilla.firefox", "Firefox", BrowserFamily::firefox, "/usr/bin/flatpak",
                          (home() / ".var/app/org.mozilla.firefox/config/mozilla/firefox").string(), false,
                          {"run", "--branch=stable", "--arch=x86_64", "--command=firefox", "org.mozilla.firefox"}));
    EXPECT_TRUE(flatpak.profiles.empty());

    // The data folder is filled in although it does not exist, and a missing folder does not count
    // as blocked.
    const auto& chromium = catalog.browsers[0];
    EXPECT_EQ(chromium.definition,
              BrowserDefinition("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                                (home() / ".config/chromium").string(), false, {}));
    EXPECT_FALSE(chromium.dataBlocked);

    const auto& esr = catalog.browsers[1];
    EXPECT_EQ(esr.definition,
              BrowserDefinition("firefox-esr", "Firefox", BrowserFamily::firefox, "/usr/lib/firefox-esr/firefox-esr",
                                (home() / ".mozilla/firefox").string(), false, {}));
    ASSERT_EQ(esr.profiles.size(), 2u);
    EXPECT_EQ(esr.profiles[1].containers.size(), 4u);

    // An id without a row in the table keeps the entry's own name, gets the family "other" and has
    // no data folder to read profiles from. Its "--private" argument must survive, or links would
    // open in a different mode.
    const auto& reader = catalog.browsers[2];
    EXPECT_EQ(reader.definition,
              BrowserDefinition("kde-reader", "Reader", BrowserFamily::other, (tree / "bin/reader-browser").string(),
                                std::nullopt, false, {"--private"}));
    EXPECT_TRUE(reader.profiles.empty());
    EXPECT_FALSE(reader.dataBlocked);
    EXPECT_EQ(catalog.browsers[4].definition, custom[0]);

    // A browser without profiles gives one target of its own, and one with profiles gives a target
    // per profile instead. The containers found in firefox-esr add none.
    EXPECT_EQ(catalog.allTargets(), (std::vector<BrowserTarget>{{"chromium"},
                                                                {"firefox-esr", "default-esr"},
                                                                {"firefox-esr", "work"},
                                                                {"kde-reader"},
                                                                {"org.mozilla.firefox"},
                                                                {"mine"}}));
}

TEST_F(FreedesktopTree, LoadCatalogOverDesktopHandlers) {
    TempDir data;
    // Reuses the id of an installed browser. The custom definition takes over that place, so there
    // are still four browsers and not five.
    data.write("browsers.json", R"([{"id":"chromium","name":"My Chromium","family":"chromium","appPath":"/c"}])");
    // The predicate refuses every path, so a program without a path cannot be resolved.
    DesktopHandlers installed{DesktopEntries::httpHandlers(home(), environment()), home(), std::nullopt,
                              [](const std::string&) { return false; }};
    // The final false turns profile reading off. The firefox-esr profiles exist on disk in this
    // tree, yet the lists must come back empty.
    auto catalog = RouterSetup::loadCatalog(QuillgatePaths(data.path), installed, false);
    EXPECT_TRUE(catalog.browserLevelOnly);
    ASSERT_EQ(catalog.browsers.size(), 4u);
    EXPECT_EQ(catalog.browsers[0].definition.name, "My Chromium");
    EXPECT_EQ(catalog.browsers[2].definition.appPath, "reader-browser");  // not found: the bare name
    for (const auto& b : catalog.browsers) EXPECT_TRUE(b.profiles.empty());
}

// The three folders are the home, the configuration folder, and the configuration folder for the
// Chromium family.
TEST(BrowserHomes, FromTheEnvironment) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        BrowserHomes expected;
    };
    // Each value falls back to the one before it: CHROME_CONFIG_HOME to XDG_CONFIG_HOME, and that
    // to .config under the home. Empty counts as unset. "~/c" is treated as relative and ignored,
    // unlike the "~/data/" that applicationDirectories expands. The second argument of
    // fromEnvironment is used only when HOME is missing.
    const Case cases[] = {
        {"nothing set: the stand-in home", {}, BrowserHomes("/db/home", "/db/home/.config", "/db/home/.config")},
        {"HOME", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}}, BrowserHomes("/h", "/h/.config", "/h/.config")},
        {"XDG_CONFIG_HOME", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}}, BrowserHomes("/h", "/x", "/x")},
        {"CHROME_CONFIG_HOME for the Chromium family only",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}, {"CHROME_CONFIG_HOME", "/c"}},
         BrowserHomes("/h", "/x", "/c")},
        {"relative folders are ignored",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "x"}, {"CHROME_CONFIG_HOME", "~/c"}},
         BrowserHomes("/h", "/h/.config", "/h/.config")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrowserHomes::fromEnvironment(c.environment, "/db/home"), c.expected);
    }
}

namespace {

// Each profile's folder name doubles as its display name: "Default" alone gives
// {"profile":{"info_cache":{"Default":{"name":"Default"}}}}. Nothing is escaped, so names must not
// contain quotes or backslashes.
std::string localState(const std::vector<std::string>& profiles) {
    std::string cache;
    for (const auto& p : profiles) cache += (cache.empty() ? "\"" : ",\"") + p + "\":{\"name\":\"" + p + "\"}";
    return R"({"profile":{"info_cache":{)" + cache + "}}}";
}

// One profiles.ini section per (name, path) pair; a path that starts with "/" is absolute.
std::string profilesIni(const std::vector<std::pair<std::string, std::string>>& profiles) {
    std::string text;
    for (size_t i = 0; i < profiles.size(); ++i) {
        const auto& [name, path] = profiles[i];
        // The path must not be empty, since front() on an empty string is undefined.
        bool relative = path.front() != '/';
        text += "[Profile" + std::to_string(i) + "]\nName=" + name + "\nIsRelative=" + (relative ? "1" : "0") +
                "\nPath=" + path + "\n\n";
    }
    return text + "[General]\nStartWithLastProfile=1\nVersion=2\n";
}

// A null browser gives an empty list, so a caller may pass a lookup result directly.
std::vector<std::string> profileIDs(const CatalogBrowser* browser) {
    std::vector<std::string> ids;
    if (browser)
        for (const auto& p : browser->profiles) ids.push_back(p.id);
    return ids;
}

}  // namespace

// The account's handlers read the browsers' data where the browsers themselves put it:
// under HOME, XDG_CONFIG_HOME and CHROME_CONFIG_HOME, not the user database's home.
TEST(DesktopHandlers, DataFoldersFollowTheEnvironment) {
    struct Case {
        const char* name;
        // Relative to the test's tree; nothing: unset.
        std::optional<std::string> config, chromeConfig;
        const char* chromium;  // the expected user-data folder, relative to the tree
        const char* firefox;   // the expected profiles root
    };
    // In the last row only the old root under HOME holds profiles, and it must be found although
    // XDG_CONFIG_HOME points elsewhere. Chromium has no such second place.
    const Case cases[] = {
        {"HOME alone", std::nullopt, std::nullopt, "home/.config/chromium", "home/.config/mozilla/firefox"},
        {"XDG_CONFIG_HOME elsewhere", "config", std::nullopt, "config/chromium", "config/mozilla/firefox"},
        {"CHROME_CONFIG_HOME", "config", "chrome", "chrome/chromium", "config/mozilla/firefox"},
        {"older Firefox root under HOME", "config", std::nullopt, "config/chromium", "home/.mozilla/firefox"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tree;
        // fs::copy creates the target folder itself but not its parents.
        fs::create_directories(tree / "share");
        fs::copy(fs::path(QG_FIXTURES) / "Catalog/applications", tree / "share/applications");
        // Only the expected folders receive data, so reading any other place would show up as
        // missing profiles as well as a wrong path.
        tree.write(std::string(c.chromium) + "/Local State", localState({"Default", "Profile 1"}));
        tree.write(std::string(c.firefox) + "/profiles.ini",
                   profilesIni({{"work", "a1.work"}, {"personal", "b2.personal"}}));
        auto in = [&](const std::optional<std::string>& relative) {
            return relative ? std::optional<std::string>((tree / *relative).string()) : std::nullopt;
        };
        // DesktopHandlers::current() takes no arguments, so this must be set before that call and
        // stay alive during it. XDG_DATA_DIRS names a folder that does not exist, because leaving
        // it unset would bring in the host's own /usr/share entries.
        qgtest::ScopedEnvironment environment({{"HOME", (tree / "home").string()},
                                               {"XDG_CONFIG_HOME", in(c.config)},
                                               {"CHROME_CONFIG_HOME", in(c.chromeConfig)},
                                               {"XDG_DATA_HOME", (tree / "share").string()},
                                               {"XDG_DATA_DIRS", (tree / "none").string()}});
        TempDir data;
        auto catalog = RouterSetup::loadCatalog(QuillgatePaths(data.path), DesktopHandlers::current(), true);

        auto chromium = catalog.browser("chromium");
        ASSERT_NE(chromium, nullptr);
        EXPECT_EQ(chromium->definition.dataDir, (tree / c.chromium).string());
        EXPECT_EQ(profileIDs(chromium), (std::vector<std::string>{"Default", "Profile 1"}));
        auto firefox = catalog.browser("firefox-esr");
        ASSERT_NE(firefox, nullptr);
        EXPECT_EQ(firefox->definition.dataDir, (tree / c.firefox).string());
        // Firefox profiles are identified by their Name and keep the order of profiles.ini;
        // sorting would put "personal" first.
        EXPECT_EQ(profileIDs(firefox), (std::vector<std::string>{"work", "personal"}));
    }
}

// Firefox reads ~/.mozilla/firefox when that folder exists and the XDG one otherwise;
// the catalog lists the profiles of both, each profile folder once.
namespace {

// A profile reduced to what the cases compare. The relative path lets the table be written without
// knowing where the temporary tree lies.
struct Listed {
    std::string id;
    std::string path;  // relative to the home folder
    bool openByPath;
    bool operator==(const Listed&) const = default;
    // Lets GoogleTest print a readable list when a comparison fails, instead of raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const Listed& l) {
        return os << l.id << " at " << l.path << (l.openByPath ? " (by path)" : "");
    }
};

}  // namespace

TEST_F(FreedesktopTree, FirefoxProfilesOfBothRoots) {
    const std::string older = ".mozilla/firefox", newer = ".config/mozilla/firefox";
    struct Case {
        const char* name;
        std::optional<std::string> olderIni, newerIni;  // nothing: no profiles.ini
        // Kept apart from olderIni because the folder alone, even when empty, decides which root
        // Firefox reads.
        bool olderFolder;                               // ~/.mozilla/firefox exists
        std::string dataDir;
        std::vector<Listed> expected;
    };
    // Listed by absolute path in the older profiles.ini, this is the same folder that the newer
    // file calls "a1.work".
    const auto absolute = (home() / newer / "a1.work").string();
    // Profiles of the root Firefox reads come first and open by name. Those found only in the
    // other root follow and open by path, because Firefox's own profiles.ini does not list them. A
    // profile from the other root is dropped if its folder or its name is already taken: in the
    // third row "work" gives way to "shared" for the same folder, and in the fourth w9.work wins
    // over a1.work for the same name.
    const Case cases[] = {
        {"only the newer root",
         std::nullopt,
         profilesIni({{"work", "a1.work"}}),
         false,
         newer,
         {{"work", newer + "/a1.work", false}}},
        {"both roots: the older one is Firefox's, the newer one's profiles open by path",
         profilesIni({{"old", "o1.old"}}),
         profilesIni({{"work", "a1.work"}, {"personal", "b2.personal"}}),
         true,
         older,
         {{"old", older + "/o1.old", false},
          {"work", newer + "/a1.work", true},
          {"personal", newer + "/b2.personal", true}}},
        {"one profile folder listed by both: Firefox's own entry wins",
         profilesIni({{"old", "o1.old"}, {"shared", absolute}}),
         profilesIni({{"work", "a1.work"}}),
         true,
         older,
         {{"old", older + "/o1.old", false}, {"shared", newer + "/a1.work", false}}},
        {"one name in both roots: Firefox's own entry wins",
         profilesIni({{"work", "w9.work"}}),
         profilesIni({{"work", "a1.work"}}),
         true,
         older,
         {{"work", older + "/w9.work", false}}},
        {"an empty older folder is still the one Firefox reads",
         std::nullopt,
         profilesIni({{"work", "a1.work"}}),
         true,
         older,
         {{"work", newer + "/a1.work", true}}},
    };
    // Computed once, as the rows change only profile data and never the desktop entries.
    auto handlers = DesktopEntries::httpHandlers(home(), environment());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one tree, and the fixture has already put profiles in the older root.
        // Both roots must go, or data from an earlier row would leak into the next.
        fs::remove_all(home() / older);
        fs::remove_all(home() / ".config/mozilla");
        if (c.olderFolder) fs::create_directories(home() / older);
        if (c.olderIni) tree.write("home/" + older + "/profiles.ini", *c.olderIni);
        if (c.newerIni) tree.write("home/" + newer + "/profiles.ini", *c.newerIni);

        auto catalog = BrowserCatalog::discover(handlers, {}, home(), std::nullopt, DesktopExec::isExecutableFile);
        auto esr = catalog.browser("firefox-esr");
        ASSERT_NE(esr, nullptr);
        EXPECT_EQ(esr->definition.dataDir, (home() / c.dataDir).string());
        std::vector<Listed> listed;
        // The path is made relative by text alone, without following links, so it shows which root
        // the profile was listed under.
        for (const auto& p : esr->profiles)
            listed.push_back({p.id, p.path.lexically_relative(home()).string(), p.openByPath});
        EXPECT_EQ(listed, c.expected);
    }
}

// A folder linked to the other root is one root: its profiles are listed once.
TEST_F(FreedesktopTree, FirefoxRootLinkedToTheOther) {
    // The fixture's real folder has to go first, since a link cannot be created over an existing
    // name.
    fs::remove_all(home() / ".mozilla/firefox");
    tree.write("home/.config/mozilla/firefox/profiles.ini", profilesIni({{"work", "a1.work"}}));
    fs::create_directories(home() / ".config/mozilla/firefox/a1.work");
    fs::create_directory_symlink(home() / ".config/mozilla/firefox", home() / ".mozilla/firefox");
    auto catalog = BrowserCatalog::discover(DesktopEntries::httpHandlers(home(), environment()), {}, home(),
                                            std::nullopt, DesktopExec::isExecutableFile);
    auto esr = catalog.browser("firefox-esr");
    ASSERT_NE(esr, nullptr);
    EXPECT_EQ(profileIDs(esr), (std::vector<std::string>{"work"}));
    // The profile counts as listed by the root Firefox reads, which is the link, so it opens by
    // name.
    EXPECT_FALSE(esr->profiles.front().openByPath);
}
