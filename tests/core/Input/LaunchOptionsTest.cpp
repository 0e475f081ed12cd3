/*
 * Checks how the arguments of a launch become an action, two flags and a list of links, or are
 * refused as a whole. Every row is parsed once; a refused row is compared by its error message, an
 * accepted one field by field.
 */
#include "Input/LaunchOptions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace qg;
using ::testing::HasSubstr;

TEST(LaunchOptions, Parse) {
    using Action = LaunchOptions::Action;
    struct Case {
        std::vector<std::string> arguments;
        std::optional<Action> action;  // nothing: refused
        bool login = false, foreground = false;
        std::vector<std::string> links = {};
    };
    // A command word counts only in first place and turns off option checking, so "focus --bogus"
    // is accepted while "--bogus" alone is not. "./action" is a way to pass a file of that name as
    // a link. Help wins over version, and --launcher and --bounce become links.
    const std::vector<Case> cases = {
        {{}, Action::run},
        {{"https://example.org/", "page.html"}, Action::run, false, false, {"https://example.org/", "page.html"}},
        {{"--login", "--foreground", "https://example.org/"}, Action::run, true, true, {"https://example.org/"}},
        {{"--help"}, Action::help},
        {{"-h", "https://example.org/"}, Action::help, false, false, {"https://example.org/"}},
        {{"--version", "--help"}, Action::help},
        {{"--version"}, Action::version},
        {{"--bogus"}, std::nullopt},
        {{"https://example.org/", "-"}, std::nullopt},
        {{"--"}, std::nullopt},
        {{"action", "open-url", "https://example.org/", "--in", "firefox"}, Action::command},
        {{"focus", "--bogus"}, Action::command},
        {{"./action"}, Action::run, false, false, {"./action"}},
        {{"--launcher"}, Action::run, false, false, {"quillgate://launcher"}},
        {{"--bounce", "https://example.org/"},
         Action::run,
         false,
         false,
         {"quillgate://bounce", "https://example.org/"}},
    };
    for (const auto& c : cases) {
        std::string error;
        auto options = LaunchOptions::parse(c.arguments, &error);
        ASSERT_EQ(options.has_value(), c.action.has_value()) << testing::PrintToString(c.arguments);
        if (!options) {
            // The message names the offending argument, which this line takes to be the last one:
            // a new refused row has to end with it.
            EXPECT_EQ(error, "unknown option: " + c.arguments.back());
            continue;
        }
        EXPECT_EQ(options->action, *c.action);
        EXPECT_EQ(options->login, c.login);
        EXPECT_EQ(options->foreground, c.foreground);
        EXPECT_EQ(options->links, c.links);
        if (options->action == Action::command) {
            // The command keeps the whole argument list, its own name included.
            EXPECT_EQ(options->command, c.arguments);
        }
    }
    EXPECT_THAT(LaunchOptions::usage(), HasSubstr("--foreground"));
}
