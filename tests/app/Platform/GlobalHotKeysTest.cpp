/*
 * Drives GlobalHotKeys with a fake grabber and checks the grabs, releases and actions that follow
 * from the settings. apply() takes the settings, the launcher's action and the bounce action; key
 * 1 is the launcher and key 2 is bounce. Only changes against what is already grabbed may reach
 * the grabber, whose log keeps them in order. Calling pressed() takes the place of a real key
 * press and runs the stored action.
 */
#include "Settings/AppSettings.hpp"
#include "app/Platform/GlobalHotKeys.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using namespace qg;
using testing::ElementsAre;

namespace {

// Logs a grab before deciding on it, so refused ones appear in calls too.
struct FakeGrabber : KeyGrabber {
    std::set<uint32_t> refuse;
    std::vector<std::string> calls;
    bool grab(const HotKey& key) override {
        calls.push_back("grab " + std::to_string(key.id));
        return !refuse.count(key.id);
    }
    void release(const HotKey& key) override { calls.push_back("release " + std::to_string(key.id)); }
};

AppSettings withKeys(bool launcher, bool bounce) {
    AppSettings settings;
    settings.launcherHotkey = launcher;
    settings.bounceHotkey = bounce;
    return settings;
}

}  // namespace

TEST(GlobalHotKeys, FollowTheSettings) {
    const struct {
        const char* name;
        std::vector<std::pair<bool, bool>> steps;  // launcher, bounce
        std::vector<std::string> calls;
        bool launcherGrabbed, bounceGrabbed;
    } cases[] = {
        {"both on", {{true, true}}, {"grab 1", "grab 2"}, true, true},
        {"both off from the start", {{false, false}}, {}, false, false},
        {"on twice grabs once", {{true, true}, {true, true}}, {"grab 1", "grab 2"}, true, true},
        {"launcher off keeps bounce", {{true, true}, {false, true}}, {"grab 1", "grab 2", "release 1"}, false, true},
        {"off and on again",
         {{true, false}, {false, false}, {true, false}},
         {"grab 1", "release 1", "grab 1"},
         true,
         false},
    };
    for (const auto& c : cases) {
        // One grabber serves all steps of a case, so its log spans them: on, off and on again
        // gives grab 1, release 1, grab 1.
        FakeGrabber grabber;
        GlobalHotKeys keys(grabber);
        for (auto [launcher, bounce] : c.steps)
            keys.apply(
                withKeys(launcher, bounce), [] {}, [] {});
        EXPECT_EQ(grabber.calls, c.calls) << c.name;
        EXPECT_EQ(keys.isGrabbed(1), c.launcherGrabbed) << c.name;
        EXPECT_EQ(keys.isGrabbed(2), c.bounceGrabbed) << c.name;
    }
}

TEST(GlobalHotKeys, RefusedGrabKeepsItsActionAndIsRetried) {
    FakeGrabber grabber;
    grabber.refuse = {1};
    GlobalHotKeys keys(grabber);
    keys.apply(
        withKeys(true, false), [] {}, [] {});
    EXPECT_FALSE(keys.isGrabbed(1));
    // The action is stored even though the grab failed, so having an action does not mean that the
    // key is held.
    EXPECT_TRUE(keys.hasAction(1));
    // Switching off releases nothing that was never grabbed; on again retries.
    keys.apply(
        withKeys(false, false), [] {}, [] {});
    EXPECT_FALSE(keys.hasAction(1));
    grabber.refuse.clear();
    keys.apply(
        withKeys(true, false), [] {}, [] {});
    EXPECT_THAT(grabber.calls, ElementsAre("grab 1", "grab 1"));
    EXPECT_TRUE(keys.isGrabbed(1));
}

TEST(GlobalHotKeys, PressRunsTheLatestActionOfTheKeyOnly) {
    FakeGrabber grabber;
    GlobalHotKeys keys(grabber);
    std::vector<std::string> ran;
    keys.apply(
        withKeys(true, true), [&] { ran.push_back("old launcher"); }, [&] { ran.push_back("bounce"); });
    // Both keys are already on, but this second call must still replace their actions, so "old
    // launcher" may not run.
    keys.apply(
        withKeys(true, true), [&] { ran.push_back("launcher"); }, [&] { ran.push_back("bounce"); });
    keys.pressed(1);
    keys.pressed(2);
    keys.pressed(7);  // no such key
    // Bounce is switched off and its action is empty, so the press of key 2 that follows must run
    // nothing and the list stays at two.
    keys.apply(withKeys(true, false), [&] { ran.push_back("launcher"); }, {});
    keys.pressed(2);
    EXPECT_THAT(ran, ElementsAre("launcher", "bounce"));
}
