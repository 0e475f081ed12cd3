/*
 * Checks that an X screen counts as blending only while a client owns its compositing manager
 * selection, tried on an Xvfb server of the test's own, and that the offscreen platform counts as
 * blending.
 */
#include "app/Platform/Compositing.hpp"

#include <gtest/gtest.h>
#include <QGuiApplication>

// Xlib last: its macros clash with names of Qt and GoogleTest.
#include "XvfbServer.hpp"

using namespace qg;

TEST(Compositing, AnXServerBlendsWhileACompositingManagerOwnsItsScreen) {
    QG_REQUIRE_TOOL(qgtest::Xvfb::program);
    qgtest::Xvfb server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    Display* app = server.connection;
    EXPECT_FALSE(Compositing::x11(app, 0));

    Display* manager = XOpenDisplay(server.display.c_str());
    ASSERT_NE(manager, nullptr);
    Window window = XCreateSimpleWindow(manager, DefaultRootWindow(manager), 0, 0, 1, 1, 0, 0, 0);
    // The digit at the end of the selection's name is the screen number, so this claims screen 0
    // only. XSync makes the server handle the claim before the other connection asks.
    XSetSelectionOwner(manager, XInternAtom(manager, "_NET_WM_CM_S0", False), window, CurrentTime);
    XSync(manager, False);
    EXPECT_TRUE(Compositing::x11(app, 0));
    EXPECT_FALSE(Compositing::x11(app, 1));  // another screen's manager

    XCloseDisplay(manager);  // the manager goes, and its selection with it
    EXPECT_TRUE(qgtest::waitFor([&] { return !Compositing::x11(app, 0); }));
    XCloseDisplay(app);
}

TEST(Compositing, OtherWindowSystemsAlwaysBlend) {
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_TRUE(Compositing::active());
}
