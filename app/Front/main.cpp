// `quillgate`: the program the desktop and the command line start. It links no Qt:
// when an instance already runs for the data folder, it hands over the links itself
// and exits; with links and nothing running, it starts the application (quillgate-gui
// beside it) in a process of its own and hands them over the same way; every other
// start, and every other form of the command line, becomes the application in this
// same process.
#include "Input/ForwardedLaunch.hpp"
#include "Input/InstanceChannel.hpp"
#include "Input/InstanceStart.hpp"
#include "Input/LaunchOptions.hpp"
#include "Model/ActivationToken.hpp"
#include "Settings/QuillgatePaths.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace qg;

namespace {

constexpr auto handOverLimit = std::chrono::seconds(10);
// How often an instance that stops while a launch is handed over is followed by another.
constexpr int maxRestarts = 3;

[[noreturn]] void becomeApplication(char** argv) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string program = ec ? std::string(QG_GUI_PROGRAM) : (self.parent_path() / QG_GUI_PROGRAM).string();
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "quillgate: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    std::_Exit(1);
}

// Woken by the instance's answer, this process must not push the instance's thread
// aside: that thread goes on to route the links. A batch process never preempts
// another when it wakes. Nothing is started from here on, so nothing inherits it.
void giveWay() {
    const sched_param normal{};
    ::sched_setscheduler(0, SCHED_BATCH, &normal);
}

// Nothing runs and this process holds the lock: the application starts in a process of
// its own, with the lock and the socket this process made, and this one hands it the
// links as any later launch does: its exit status. Nothing when no socket or process
// could be made (this process then becomes the application itself).
std::optional<int> startInstanceFor(const ForwardedLaunch& launch, const InstanceChannel& channel,
                                    const QuillgatePaths& paths, int lock, bool login, char** argv) {
    // The socket listens from here on: the links wait in its queue until the new instance reads them.
    const InstanceStart::Handles handles{lock, SingleInstance::openListener(channel)};
    if (handles.listener < 0) return std::nullopt;
    std::fflush(nullptr);
    const pid_t instance = ::fork();
    if (instance < 0) {
        ::close(handles.listener);
        return std::nullopt;
    }
    if (instance == 0) {
        InstanceStart::detach(paths.root, paths.errorOutput());
        for (int fd : {handles.lock, handles.listener}) ::fcntl(fd, F_SETFD, 0);
        ::setenv(InstanceStart::handlesVariable, InstanceStart::handlesText(handles).c_str(), 1);
        ::unsetenv(SingleInstance::launchIDVariable);  // its links come through the socket
        static char loginOption[] = "--login";
        char* instanceArgv[] = {argv[0], login ? loginOption : nullptr, nullptr};
        becomeApplication(instanceArgv);
    }
    ::close(handles.lock);  // the new instance holds it, and the socket
    ::close(handles.listener);
    giveWay();
    return InstanceStart::handOverToNew(channel, launch, paths.inbox(), paths.errorOutput(), instance);
}

std::string workingDirectory() {
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    return ec ? std::string("/") : path.string();
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = LaunchOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    // Help, version, script commands and mistakes are the application's to answer.
    if (!options || options->action != LaunchOptions::Action::run) becomeApplication(argv);
    // The launcher's activation token goes with the links: the window that answers them
    // (the picker, or the browser) may take the focus with it.
    const ForwardedLaunch launch{workingDirectory(), options->links, HandOff::newID(),
                                 ActivationToken::fromEnvironment()};
    if (!HandOff::encode(launch)) becomeApplication(argv);

    const QuillgatePaths paths = QuillgatePaths::defaultPaths();
    const InstanceChannel channel = InstanceChannel::forDataFolder(paths.root);
    if (!channel.prepare()) becomeApplication(argv);
    // The application goes on with this launch's id: an instance that kept the launch
    // before it stopped hands it over again, and the launch is taken once.
    ::setenv(SingleInstance::launchIDVariable, launch.id.c_str(), 1);
    const int lock = SingleInstance::tryLock(channel);
    if (lock >= 0) {
        if (!options->links.empty() && !options->foreground)
            if (auto status = startInstanceFor(launch, channel, paths, lock, options->login, argv)) return *status;
        // The application starts here and takes the lock itself.
        ::close(lock);
        becomeApplication(argv);
    }
    giveWay();
    std::string error;
    for (int attempt = 0;; ++attempt) {
        const auto result = SingleInstance::handOver(channel, launch, paths.inbox(), handOverLimit, &error);
        if (result == SingleInstance::HandOverResult::taken) return 0;
        if (result == SingleInstance::HandOverResult::failed || attempt == maxRestarts) break;
        // The instance stopped: this process starts the next one, unless another does.
        const int next = SingleInstance::tryLock(channel);
        if (next >= 0) {
            ::close(next);
            const sched_param usual{};
            ::sched_setscheduler(0, SCHED_OTHER, &usual);
            becomeApplication(argv);
        }
    }
    std::fprintf(stderr, "quillgate: %s\n", error.c_str());
    return 1;
}
