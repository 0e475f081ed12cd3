#include "AppDelegate.hpp"
#include "AppModel.hpp"
#include "Platform/AppIdentity.hpp"
#include "Platform/LinuxWorkspace.hpp"
#include "Platform/SingleInstance.hpp"
#include "Platform/UserDefaults.hpp"

#include <QApplication>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace qg;

namespace {

std::string workingDirectory() {
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    return ec ? std::string("/") : path.string();
}

}  // namespace

// `quillgate [--login] [LINK...]`: the first process of a data folder runs the
// application; a later one hands its links to it and exits.
int main(int argc, char** argv) {
    ForwardedLaunch launch{workingDirectory(), {}};
    bool login = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--login")
            login = true;
        else
            launch.arguments.push_back(std::move(argument));
    }

    const QuillgatePaths paths = QuillgatePaths::defaultPaths();
    const InstanceChannel channel = InstanceChannel::forDataFolder(paths.root);
    std::string error;
    if (!channel.prepare(&error)) {
        std::fprintf(stderr, "quillgate: %s\n", error.c_str());
        return 1;
    }
    const int lock = SingleInstance::tryLock(channel);
    if (lock < 0) {
        // Another instance runs for this data folder: it takes the links.
        if (SingleInstance::forward(channel, launch, std::chrono::seconds(10), &error)) return 0;
        std::fprintf(stderr, "quillgate: %s\n", error.c_str());
        return 1;
    }

    // Without a display the application still routes and logs links.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("QuillGate"));
    QApplication::setDesktopFileName(QString::fromLatin1(AppIdentity::desktopID));
    QApplication::setQuitOnLastWindowClosed(false);

    LinuxWorkspace workspace;
    AppModel model(paths, workspace);
    LaunchChecks checks;
    UserDefaults defaults;
    AppDelegate delegate(model, workspace, checks, defaults);
    // Load errors also go to the error output; the model tells the user with a desktop notification.
    QObject::connect(&model, &AppModel::loadErrorsChanged, [&model] {
        for (const auto& line : model.loadErrors()) std::fprintf(stderr, "quillgate: %s\n", line.c_str());
    });

    InstanceServer server(channel);
    if (!server.listen(&error)) {
        std::fprintf(stderr, "quillgate: cannot take links from later launches: %s\n", error.c_str());
        return 1;
    }
    QObject::connect(&server, &InstanceServer::received,
                     [&](const ForwardedLaunch& forwarded, const Sender& sender) { delegate.handleLaunch(forwarded, sender); });

    delegate.applicationWillFinishLaunching(login);
    bool launchedToOpen = false;
    for (const auto& argument : launch.arguments)
        if (!argument.empty() && argument[0] != '-') launchedToOpen = true;
    if (launchedToOpen) {
        // The links of the starting command line arrive before launching has finished.
        Sender sender = SenderIdentity::identify(getppid(), DesktopIndex::load(DesktopIndex::applicationFolders()));
        delegate.handleLaunch(launch, sender);
    }
    delegate.applicationDidFinishLaunching(launchedToOpen);
    return QApplication::exec();
}
