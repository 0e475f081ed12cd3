#include "Context/StartupID.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace qg;

TEST(StartupID, NamesTheLaunchingProcessOfThisHost) {
    struct Case {
        const char* id;
        pid_t pid;  // 0: none
        const char* program;
        const char* launched;
        std::optional<double> launchedAt;
    };
    const Case cases[] = {
        {"evince-4211-box-quillgate-3_TIME1203", 4211, "evince", "quillgate", std::nullopt},
        // Program names and host names with dashes; the host may appear in the program's name.
        {"gnome-text-editor-77-box-quillgate.desktop-0_TIME5", 77, "gnome-text-editor", "quillgate.desktop",
         std::nullopt},
        {"x-box-9-box-quillgate-1_TIME0", 9, "x-box", "quillgate", std::nullopt},
        {"evince-4211-box-quillgate-3", 4211, "evince", "quillgate", std::nullopt},
        // GIO names the launched program by the path its entry runs.
        {"-c-18731-box-/opt/my-tools/quillgate-0_TIME0", 18731, "-c", "/opt/my-tools/quillgate", std::nullopt},
        {"box;1700000000;250000;4211_TIME99", 4211, "", "", 1700000000.25},
        // Another host's id, a Wayland token and damaged ids name nobody.
        {"evince-4211-otherhost-quillgate-3_TIME1203", 0, "", "", std::nullopt},
        {"otherhost;1700000000;1;4211_TIME1", 0, "", "", std::nullopt},
        {"3f8b8c2a-90bd-4c8e-a1b5-box-x", 0, "", "", std::nullopt},
        {"-4211-box-quillgate-0", 0, "", "", std::nullopt},
        {"evince-1-box-quillgate-0", 0, "", "", std::nullopt},
        {"evince-99999999999-box-q-0", 0, "", "", std::nullopt},
        {"box;1;2", 0, "", "", std::nullopt},
        {"", 0, "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto launcher = StartupID::parse(c.id, "box");
        if (c.pid == 0) {
            EXPECT_EQ(launcher, std::nullopt) << c.id;
        } else {
            EXPECT_EQ(launcher, (StartupLauncher{c.pid, c.program, c.launched, c.launchedAt})) << c.id;
        }
    }
    EXPECT_EQ(StartupID::parse("evince-4211--quillgate-0", ""), std::nullopt);
}
