#include "Model/AlternativeModifier.hpp"
#include "Model/BrowserFamily.hpp"
#include "Model/BrowserTarget.hpp"
#include "Model/OpenOptions.hpp"
#include "Model/RouteTarget.hpp"
#include "Model/TrayIconStyle.hpp"
#include "Model/UUID.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace qg;
using nlohmann::json;

TEST(BrowserTarget, JsonWritesOnlyWhatIsPresent) {
    EXPECT_EQ(json(BrowserTarget{"org.chromium"}).dump(), R"({"browser":"org.chromium"})");
    EXPECT_EQ(json(BrowserTarget{"f", "p", "c", true}).dump(),
              R"({"browser":"f","container":"c","privateMode":true,"profile":"p"})");
    EXPECT_EQ(json::parse(R"({"browser":"b","privateMode":false,"extra":1})").get<BrowserTarget>(), BrowserTarget{"b"});
    EXPECT_EQ(json::parse(R"({"browser":"b","profile":null})").get<BrowserTarget>(), BrowserTarget{"b"});
    for (const char* bad : {R"({"profile":"p"})", R"({"browser":"b","privateMode":"yes"})", R"({"browser":3})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(json::parse(bad).get<BrowserTarget>(), json::exception);
    }
}

TEST(BrowserTarget, DescriptionAndIdentity) {
    EXPECT_EQ(BrowserTarget{"b"}.description(), "b");
    EXPECT_EQ((BrowserTarget{"b", std::nullopt, "work"}.description()), "b / container:work");
    EXPECT_EQ((BrowserTarget{"b", "", std::nullopt, true}.description()), "b /  / private");
    std::unordered_set<BrowserTarget> set{{"b"}, {"b", {}, {}, true}, {"b", {}, "c"}, {"b", "c"}};
    EXPECT_EQ(set.size(), 4u);  // an absent profile differs from a container of the same text
}

TEST(SettingsEnumerations, TextsAndDerivedValues) {
    EXPECT_FALSE(BrowserFamilies::fromText("Chromium"));
    EXPECT_FALSE(BrowserFamilies::supportsPrivateMode(BrowserFamily::safari));
    EXPECT_TRUE(BrowserFamilies::supportsPrivateMode(BrowserFamily::firefox));
    EXPECT_FALSE(AlternativeModifiers::fromText("CommandOption"));
    EXPECT_FALSE(TrayIconStyles::fromText("Stack"));
    EXPECT_EQ(AlternativeModifiers::keys(AlternativeModifier::shiftOption).rawValue, 5);
    ModifierKeys held{13};
    EXPECT_TRUE(held.contains(ModifierKeys::command() | ModifierKeys::option() | ModifierKeys::shift()));
    EXPECT_FALSE(held.contains(ModifierKeys::control()));
    EXPECT_EQ(OpenIns::next(OpenIns::next(OpenIns::next(OpenIn::currentTab))), OpenIn::currentTab);
}

TEST(SettingsEnumerations, OpenOptionsNewWindowAndJson) {
    OpenOptions o{OpenIn::currentTab, false};
    o.setNewWindow(false);
    EXPECT_EQ(o.openIn, OpenIn::currentTab);
    o.setNewWindow(true);
    o.setNewWindow(false);
    EXPECT_EQ(o.openIn, OpenIn::newTab);
    EXPECT_EQ(json::parse(R"({"openIn":"newWindow","background":true})").get<OpenOptions>(),
              (OpenOptions{OpenIn::newWindow, true}));
    EXPECT_THROW(json::parse(R"({"openIn":"newWindow"})").get<OpenOptions>(), json::exception);
    EXPECT_THROW(json::parse(R"({"openIn":"tab","background":true})").get<OpenOptions>(), json::exception);
}

TEST(RouteTarget, EqualityComparesPayloads) {
    auto a = RouteTarget::openLink(*URL::parse("zoommtg://a"), "us.zoom");
    auto b = RouteTarget::openLink(*URL::parse("zoommtg://b"), "us.zoom");
    EXPECT_NE(a, b);
    EXPECT_EQ(RouteTarget::ignore(), RouteTarget::ignore());
    EXPECT_NE(std::hash<RouteTarget>{}(a), std::hash<RouteTarget>{}(b));
}

TEST(UUID, TextRoundTripAndVersion) {
    auto id = UUID::random();
    auto text = id.text();
    EXPECT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(UUID::parse(text), id);
    std::string lower = text;
    for (auto& c : lower) c = char(std::tolower(c));
    EXPECT_EQ(UUID::parse(lower), id);
    EXPECT_NE(UUID::random(), id);
    for (const char* bad :
         {"", "not-a-uuid", "E621E1F8-C36C-495A-93FC-0C247A3E6E5FX", "E621E1F8+C36C-495A-93FC-0C247A3E6E5F"})
        EXPECT_FALSE(UUID::parse(bad));
}
