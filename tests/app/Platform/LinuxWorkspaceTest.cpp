// Names of applications from the desktop entries of a private XDG tree.
#include "TestSupport.hpp"
#include "app/Platform/LinuxWorkspace.hpp"
#include "support/CatalogTestSupport.hpp"

#include <gtest/gtest.h>

using namespace qg;

// Senders are known by their desktop-entry ids, and our share program by its own
// identifier, which is named as its entry names it.
TEST(LinuxWorkspace, NamesApplicationsAsTheirDesktopEntriesDo) {
    qgtest::TempDir dir;
    auto entry = [&](const std::string& id, const std::string& name) {
        qgtest::writeFile(dir / "share/applications" / (id + ".desktop"),
                          "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true %U\n");
    };
    entry("org.example.Mail", "Example Mail");
    entry("quillgate-share", "Share with QuillGate");
    const qgtest::ScopedEnvironment environment({{"XDG_DATA_HOME", (dir / "share").string()},
                                                 {"XDG_DATA_DIRS", (dir / "system").string()},
                                                 {"DISPLAY", std::nullopt}});
    LinuxWorkspace workspace;

    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"org.example.Mail", "Example Mail"},
        {"com.k7w.quillgate.share", "Share with QuillGate"},
        {"org.not.Installed", std::nullopt},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(workspace.applicationName(id), name) << id;
}
