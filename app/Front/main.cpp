// `quillgate`: the program the desktop and the command line start. It links no Qt:
// when an instance already runs for the data folder, it hands over the links itself
// and exits; with links and nothing running, it starts the application (quillgate-gui
// beside it) in a process of its own and hands them over the same way; every other
// start, and every other form of the command line, becomes the application in this
// same process.
#include "HandOff/ForwardedLaunch.hpp"
#include "HandOff/InstanceChannel.hpp"
#include "HandOff/InstanceStart.hpp"
#include "Input/LaunchOptions.hpp"
#include "Model/ActivationToken.hpp"
#include "Settings/QuillgatePaths.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace qg;

namespace {

[[noreturn]] void becomeApplication(char** argv) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string program = ec ? std::string(QG_GUI_PROGRAM) : (self.parent_path() / QG_GUI_PROGRAM).string();
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "quillgate: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    std::_Exit(1);
}

// Nothing runs and this process holds the lock: for links, the application (quillgate-gui)
// starts in a process of its own with the lock and the socket this process made, and this
// one hands it the links.
void startInstance(const InstanceStart::Handles& handles, bool login, char** argv) {
    for (int fd : {handles.lock.file, handles.lock.folder, handles.listener})
        if (fd >= 0) ::fcntl(fd, F_SETFD, 0);
    ::setenv(InstanceStart::handlesVariable, InstanceStart::handlesText(handles).c_str(), 1);
    ::unsetenv(SingleInstance::launchIDVariable);  // its links come through the socket
    static char loginOption[] = "--login";
    char* instanceArgv[] = {argv[0], login ? loginOption : nullptr, nullptr};
    becomeApplication(instanceArgv);
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = LaunchOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    // Help, version, script commands and mistakes are the application's to answer.
    if (!options || options->action != LaunchOptions::Action::run) becomeApplication(argv);
    // The launcher's activation token goes with the links: the window that answers them
    // (the picker, or the browser) may take the focus with it.
    const ForwardedLaunch launch{InstanceStart::workingDirectory(), options->links, HandOff::newID(),
                                 ActivationToken::fromEnvironment(), ActivationToken::startupIDFromEnvironment()};
    if (!HandOff::encode(launch)) becomeApplication(argv);

    const QuillgatePaths paths = QuillgatePaths::defaultPaths();
    const InstanceChannel channel = InstanceChannel::forDataFolder(paths.root);
    if (!channel.prepare()) becomeApplication(argv);
    // The application goes on with this launch's id: an instance that kept the launch
    // before it stopped hands it over again, and the launch is taken once.
    ::setenv(SingleInstance::launchIDVariable, launch.id.c_str(), 1);
    const auto claim = InstanceStart::claimOrStart(
        channel, launch, InstanceStart::Files::of(paths), !options->foreground,
        [&](const InstanceStart::Handles& handles) { startInstance(handles, options->login, argv); });
    if (!claim.lock.held()) return claim.status;
    // The application starts here and takes the lock itself.
    SingleInstance::Lock lock = claim.lock;
    lock.release();
    becomeApplication(argv);
}
