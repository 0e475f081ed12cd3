#include "app/Platform/DesktopDefaults.hpp"

#include "Mail/SchemeApps.hpp"
#include "support/PrivateXdg.hpp"

#include <gtest/gtest.h>

using namespace qg;

// GIO reads what xdg-mime writes, and follows a later change of mimeapps.list without a
// restart (a running instance sees the default changed elsewhere). GIO keeps the XDG
// folders of its first use, so one process sees one tree: one test.
TEST(DesktopDefaultsTest, ReadsTheHandlersXdgMimeWritesAndFollowsTheirChanges) {
    QG_REQUIRE_TOOL("xdg-mime");
    qgtest::TempDir dir;
    qgtest::PrivateXdg xdg(dir.path, {"softphone", "dialer"}, "x-scheme-handler/tel;");
    HandlerSwitch::set("tel", "softphone", qgtest::patientHelper);
    EXPECT_EQ(DesktopDefaults::forType("x-scheme-handler/tel"), "softphone.desktop");
    EXPECT_EQ(DesktopDefaults::forType("x-scheme-handler/no-such-type"), std::nullopt);

    HandlerSwitch::set("tel", "dialer", qgtest::patientHelper);
    EXPECT_TRUE(qgtest::waitUntil([] { return DesktopDefaults::forType("x-scheme-handler/tel") == "dialer.desktop"; }));
    // The same answer as the helper's, which the Link Types tab showed before.
    EXPECT_EQ(SchemeApps::current("tel", &DesktopDefaults::forType), SchemeApps::current("tel", qgtest::patientHelper));
}
