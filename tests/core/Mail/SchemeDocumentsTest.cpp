#include "Mail/MailRouting.hpp"
#include "Mail/SchemePrefs.hpp"
#include "Support/DecodingError.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::HasSubstr;

TEST(SchemePrefsStore, GoldenForm) {
    TempDir dir;
    SchemePrefsStore store(dir / "data/link-types.json");
    store.update([](SchemePrefs&) {});
    EXPECT_EQ(
        readFile(store.file()),
        "{\n  \"always\": {},\n  \"custom\": {},\n  \"extraApps\": {},\n  \"offered\": {},\n  \"previous\": {}\n}\n");

    store.update([](SchemePrefs& p) {
        p.offered["tel"] = {"b.app", "a.app"};
        p.always["tel"] = "b.app";
        p.previous["magnet"] = "transmission-gtk";
        p.custom["x-notes"] = "Notes/Ideas";
        p.extraApps["tel"] = {"c.app"};
    });
    EXPECT_EQ(readFile(store.file()), R"({
  "always": {
    "tel": "b.app"
  },
  "custom": {
    "x-notes": "Notes\/Ideas"
  },
  "extraApps": {
    "tel": [
      "c.app"
    ]
  },
  "offered": {
    "tel": [
      "b.app",
      "a.app"
    ]
  },
  "previous": {
    "magnet": "transmission-gtk"
  }
}
)");
    auto loaded = store.load();
    EXPECT_EQ(loaded.problem, std::nullopt);
    EXPECT_EQ(loaded.document.custom.at("x-notes"), "Notes/Ideas");
    EXPECT_EQ(loaded.document.offered.at("tel"), (std::vector<std::string>{"b.app", "a.app"}));
}

TEST(SchemePrefsStore, Reading) {
    auto prefs = SchemePrefs::decode(R"({"always": {"tel": "x"}, "offered": null, "later": 1})");
    EXPECT_EQ(prefs.always.at("tel"), "x");
    EXPECT_TRUE(prefs.offered.empty());  // null and missing keys are empty maps

    struct Case {
        const char* text;
        const char* problem;
    };
    for (const auto& c : std::vector<Case>{
             {"[]", "not a JSON object"},
             {R"({"offered": {"tel": "x"}})", "key \"offered.tel\""},
             {R"({"always": []})", "key \"always\""},
             {"{", "parse error"},
         }) {
        try {
            SchemePrefs::decode(c.text);
            ADD_FAILURE() << c.text << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.problem)) << c.text;
        }
    }
}

// A file that does not decode loads as nothing with its problem, and is set aside
// before the next write instead of being replaced.
TEST(SchemeDocuments, CorruptFileIsSetAsideBeforeTheNextWrite) {
    TempDir dir;
    const std::string broken = R"({"offered": {"tel": "not a list"}, "always": {"sms": "keep.me"}})";
    auto file = dir.write("link-types.json", broken);
    SchemePrefsStore prefs(file);
    auto loaded = prefs.load();
    EXPECT_EQ(loaded.document, SchemePrefs{});
    ASSERT_TRUE(loaded.problem);
    EXPECT_THAT(*loaded.problem, HasSubstr("offered.tel"));
    EXPECT_EQ(readFile(file), broken);  // reading changes nothing

    auto aside = prefs.update([](SchemePrefs& p) { p.always["tel"] = "dialer"; });
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->copy, dir / "link-types.json.corrupt");
    EXPECT_EQ(readFile(dir / "link-types.json.corrupt"), broken);
    EXPECT_EQ(prefs.load().document.always, (std::map<std::string, std::string>{{"tel", "dialer"}}));

    auto routesFile = dir.write("mail-routes.json", R"({"example.org": {"gmail": {"account": "a"}}})");
    MailRouteStore routes(routesFile);
    EXPECT_TRUE(routes.load().problem);
    ASSERT_TRUE(routes.remember(MailTarget::app("thunderbird"), "Example.ORG"));
    EXPECT_TRUE(std::filesystem::exists(dir / "mail-routes.json.corrupt"));
    EXPECT_EQ(routes.load().document, (MailRoutes{{"example.org", MailTarget::app("thunderbird")}}));
}

TEST(MailRouteStore, GoldenFormAndForgetAll) {
    TempDir dir;
    MailRouteStore store(dir / "mail-routes.json");
    store.remember(MailTarget::gmail("Me@Work.example", "chromium", "Profile 1"), "work.example");
    store.remember(MailTarget::app("org.example.Mail/x"), "home.example");
    store.remember(MailTarget::app("thunderbird"), "HOME.example");  // replaces
    EXPECT_EQ(readFile(store.file()), R"({
  "home.example": {
    "app": {
      "_0": "thunderbird"
    }
  },
  "work.example": {
    "gmail": {
      "account": "Me@Work.example",
      "browser": "chromium",
      "profile": "Profile 1"
    }
  }
}
)");
    EXPECT_EQ(store.load().document.size(), 2u);
    store.forgetAll();
    EXPECT_EQ(readFile(store.file()), "{}\n");
    EXPECT_TRUE(store.load().document.empty());
}

TEST(MailRouteStore, OneBadEntryEmptiesTheMap) {
    for (
        const char* text : {
            R"({"a.example": {"app": {"_0": "x"}}, "b.example": {"gmail": {"account": "a", "browser": "b", "profile": "c"}, "app": {"_0": "x"}}})",
            R"({"a.example": {"gmail": {"account": "a", "browser": "b"}}})",
            R"({"a.example": {"other": {}}})",
            R"({"a.example": {"app": {"_0": 3}}})",
            R"([])",
        }) {
        TempDir dir;
        auto loaded = MailRouteStore(dir.write("mail-routes.json", text)).load();
        EXPECT_TRUE(loaded.document.empty()) << text;
        EXPECT_TRUE(loaded.problem) << text;
    }
    // Unknown members beside the one destination, and inside it, are ignored.
    auto routes = MailRoutesJSON::decode(
        R"({"a.example": {"app": {"_0": "x", "more": 1}, "note": "hi"}, "b.example": {"gmail": {"account": "a", "browser": "b", "profile": ""}}})");
    EXPECT_EQ(routes,
              (MailRoutes{{"a.example", MailTarget::app("x")}, {"b.example", MailTarget::gmail("a", "b", "")}}));
}
