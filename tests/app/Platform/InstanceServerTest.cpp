#include "HandOff/HandOffClient.hpp"
#include "TestSupport.hpp"
#include "app/Platform/InstanceServer.hpp"
#include "support/HandOffPeers.hpp"

#include <gtest/gtest.h>

#include <QThread>

using namespace qg;

// What the server's thread takes reaches the main thread as signals, in the order it
// was met: a launch is announced, the inbox's failure told, then the launch received.
TEST(InstanceServer, TellsTheMainThreadInTheOrderOfTheServersThread) {
    qgtest::TempDir dir;
    const InstanceChannel channel{dir.path, dir / "socket", dir / "lock"};
    // A file where the inbox's folder should be: the inbox file cannot be written, and its
    // spare file keeps the launch.
    qgtest::writeFile(dir / "data", "in the way");
    InstanceServer server(channel, std::make_shared<LaunchInbox>(dir / "data" / "inbox.json", dir / "spare.inbox"));
    ASSERT_TRUE(server.listen());
    std::vector<std::string> told;
    auto note = [&](std::string what) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread()) << what;
        told.push_back(std::move(what));
    };
    QObject::connect(&server, &InstanceServer::arriving,
                     [&](uint64_t arrival) { note("arriving " + std::to_string(arrival)); });
    QObject::connect(&server, &InstanceServer::inboxFailed,
                     [&](const std::string&, int, bool kept) { note(kept ? "inbox failed, kept" : "inbox failed"); });
    QObject::connect(
        &server, &InstanceServer::received,
        [&](const ForwardedLaunch& launch, const Sender&, uint64_t inboxID, uint64_t arrival) {
            note("received " + launch.arguments.at(0) + " " + std::to_string(inboxID) + " " + std::to_string(arrival));
        });

    ASSERT_TRUE(qgtest::forward(channel, {"/", {"https://example.org/"}}, qgtest::patience));
    ASSERT_TRUE(qgtest::waitFor([&] { return told.size() == 3; }));
    EXPECT_EQ(told,
              (std::vector<std::string>{"arriving 1", "inbox failed, kept", "received https://example.org/ 1 1"}));
}
