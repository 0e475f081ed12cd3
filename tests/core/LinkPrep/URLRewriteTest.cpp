#include "Rules/URLRewrite.hpp"
#include "Settings/FocusDefault.hpp"
#include "Support/DecodingError.hpp"

#include <gtest/gtest.h>

using namespace qg;
using nlohmann::json;

TEST(URLRewrite, ReadsByPriorityAndWritesItsOwnKeys) {
    struct Case {
        const char* text;
        URLRewrite expected;
        const char* written;
    };
    for (const auto& c : {
             Case{R"({"host": "new.example", "regex": "x", "stripPrefix": "y"})", URLRewrite::host("new.example"),
                  R"({"host": "new.example"})"},
             Case{R"({"regex": "^a", "stripPrefix": "y", "other": 1})", URLRewrite::regex("^a", ""),
                  R"({"regex": "^a", "replacement": ""})"},
             Case{R"j({"host": null, "regex": "(a)", "replacement": "$1b"})j", URLRewrite::regex("(a)", "$1b"),
                  R"j({"regex": "(a)", "replacement": "$1b"})j"},
             Case{R"({"stripPrefix": "https://out.example/?u="})", URLRewrite::stripPrefix("https://out.example/?u="),
                  R"({"stripPrefix": "https://out.example/?u="})"},
         }) {
        SCOPED_TRACE(c.text);
        auto rewrite = json::parse(c.text).get<URLRewrite>();
        EXPECT_EQ(rewrite, c.expected);
        EXPECT_EQ(json(rewrite), json::parse(c.written));
    }
    try {
        json::parse(R"({"replacement": "x"})").get<URLRewrite>();
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_STREQ(error.what(), "A rewrite needs one of host, regex (+ replacement), stripPrefix");
    }
    EXPECT_THROW(json::parse(R"({"host": 3})").get<URLRewrite>(), json::exception);
    EXPECT_NE(URLRewrite::host("a"), URLRewrite::stripPrefix("a"));
}

TEST(URLRewrite, Problems) {
    struct Case {
        URLRewrite rewrite;
        const char* problem;  // empty: usable
    };
    for (const auto& c :
         {Case{URLRewrite::host(" \t "), "Enter the new host name."}, Case{URLRewrite::host(" new.example\t"), ""},
          Case{URLRewrite::host("a b"), "A host name has no spaces or slashes."},
          Case{URLRewrite::host("a/b"), "A host name has no spaces or slashes."},
          Case{URLRewrite::regex("", "x"), "Not a valid regular expression."},
          Case{URLRewrite::regex("(a", "x"), "Not a valid regular expression."},
          Case{URLRewrite::regex("^http://(.*)", ""), ""},
          Case{URLRewrite::stripPrefix(""), "Enter the prefix to remove."}, Case{URLRewrite::stripPrefix(" "), ""}}) {
        auto problems = c.rewrite.problems();
        if (*c.problem)
            EXPECT_EQ(problems, std::vector<std::string>{c.problem});
        else
            EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

TEST(FocusDefault, BothKeysAreRequired) {
    FocusDefault focus{BrowserTarget{"b", "p"}, false};
    EXPECT_EQ(json(focus), json::parse(R"({"target": {"browser": "b", "profile": "p"}, "alwaysUse": false})"));
    EXPECT_EQ(json(focus).get<FocusDefault>(), focus);
    EXPECT_THROW(json::parse(R"({"target": {"browser": "b"}})").get<FocusDefault>(), json::exception);
    EXPECT_THROW(json::parse(R"({"alwaysUse": true})").get<FocusDefault>(), json::exception);
}
