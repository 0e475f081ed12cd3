#include "Actions/ScriptCommandLine.hpp"
#include "HandOff/InstanceStart.hpp"
#include "Input/LaunchOptions.hpp"
#include "Model/ActivationToken.hpp"
#include "Reports/CrashHandler.hpp"
#include "Reports/CrashReports.hpp"
#include "Support/AtomicFile.hpp"
#include "app/Brand/AppInfo.hpp"
#include "app/Desktop/DesktopInstance.hpp"
#include "app/Platform/InstanceServer.hpp"
#include "app/Scripting/ScriptCommand.hpp"

#include <QCoreApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using namespace qg;

namespace {

// Answers what needs no instance (help, version, script commands): the exit status, or
// nothing when this process goes on to open links.
std::optional<int> answerAlone(const LaunchOptions& options, char** argv) {
    std::string error;
    if (options.action == LaunchOptions::Action::help) {
        std::fputs(LaunchOptions::usage().c_str(), stdout);
        std::fputs(("\n" + ScriptCommandLine::usage()).c_str(), stdout);
        return 0;
    }
    if (options.action == LaunchOptions::Action::version) {
        std::printf("quillgate %s\n", QG_VERSION);
        return 0;
    }
    if (options.action == LaunchOptions::Action::command) {
        auto line = ScriptCommandLine::parse(options.command, &error);
        if (!line) {
            std::fprintf(stderr, "quillgate: %s\nTry 'quillgate --help' for more information.\n", error.c_str());
            return 2;
        }
        int qtArgc = 1;
        QCoreApplication app(qtArgc, argv);
        return ScriptCommand::run(*line, QuillgatePaths::defaultPaths());
    }
    return std::nullopt;
}

// The links of this process's command line as handed to an instance: the id the
// launching program chose, else a new one (not passed on to what this process starts).
ForwardedLaunch launchOf(const LaunchOptions& options) {
    const char* givenID = std::getenv(SingleInstance::launchIDVariable);
    ForwardedLaunch launch{InstanceStart::workingDirectory(), options.links,
                           givenID && *givenID && std::strlen(givenID) <= HandOff::maxID ? givenID : HandOff::newID(),
                           ActivationToken::fromEnvironment(), ActivationToken::startupIDFromEnvironment()};
    ::unsetenv(SingleInstance::launchIDVariable);
    return launch;
}

// This process holds the data folder's lock from here on.
void becomeInstance(const SingleInstance::Lock& lock, const InstanceChannel& channel, const QuillgatePaths& paths) {
    SingleInstance::recordOwner(lock.file, channel);
    // Writes that an earlier instance did not finish left their temporary files.
    for (const auto& document : paths.documents()) AtomicFile::removeLeftovers(document);
    // The data folder holds visited links: private before anything is written in it. One
    // named by QUILLGATE_HOME keeps its own permissions; the files of ours in it do not.
    try {
        const char* named = std::getenv("QUILLGATE_HOME");
        paths.makePrivate(!(named && *named));
    } catch (const FileError& problem) {
        std::fprintf(stderr, "quillgate: %s\n", problem.what());
    }
    // A crash leaves a report that the next start offers to send.
    if (!CrashHandler::install(CrashReports::directory(paths), AppInfo::version() + " (" + AppInfo::build() + ")"))
        std::fprintf(stderr, "quillgate: crash reports cannot be written to %s\n",
                     CrashReports::directory(paths).c_str());
}

// The instance a launching process started with the lock and socket it took (see
// InstanceStart): its links come through the socket; its command line says only whether
// the session started it at login.
int runStartedInstance(const std::string& handles, int argc, char** argv) {
    std::string error;
    const auto paths = QuillgatePaths::defaultPaths();
    const auto options = LaunchOptions::parse(std::vector<std::string>(argv + 1, argv + argc), &error);
    DesktopInstance::Start start{
        .paths = paths, .channel = InstanceChannel::forDataFolder(paths.root), .login = options && options->login};
    const auto adopted = InstanceStart::adopt(start.channel, handles, &error);
    if (!adopted) {
        std::fprintf(stderr, "quillgate: %s\n", error.c_str());
        return 1;
    }
    start.listener = adopted->listener;
    start.lock = adopted->lock;
    start.detached = true;
    becomeInstance(adopted->lock, start.channel, start.paths);
    return DesktopInstance(std::move(start), argv[0]).run();
}

}  // namespace

// `quillgate [--login] [--foreground] [LINK...]`: the first process of a data folder
// runs the application; a later one hands its links to it and exits.
int main(int argc, char** argv) {
    if (const char* handles = std::getenv(InstanceStart::handlesVariable)) {
        const std::string text = handles;
        ::unsetenv(InstanceStart::handlesVariable);
        return runStartedInstance(text, argc, argv);
    }
    std::string error;
    const auto options = LaunchOptions::parse(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "quillgate: %s\nTry 'quillgate --help' for more information.\n", error.c_str());
        return 2;
    }
    if (auto status = answerAlone(*options, argv)) return *status;

    auto launch = launchOf(*options);
    if (!HandOff::encode(launch, &error)) {
        std::fprintf(stderr, "quillgate: %s\n", error.c_str());
        return 2;
    }
    const auto paths = QuillgatePaths::defaultPaths();
    DesktopInstance::Start start{.paths = paths,
                                 .channel = InstanceChannel::forDataFolder(paths.root),
                                 .launch = std::move(launch),
                                 .login = options->login};
    if (!start.channel.prepare(&error)) {
        std::fprintf(stderr, "quillgate: %s\n", error.c_str());
        return 1;
    }
    // Started for links, the instance goes on in a process of its own (where no process
    // could be made, in this one).
    const auto claim = InstanceStart::claimOrStart(start.channel, start.launch, InstanceStart::Files::of(start.paths),
                                                   !options->foreground, [&](const InstanceStart::Handles& handles) {
                                                       start.listener = handles.listener;
                                                       start.launch.arguments.clear();
                                                       start.detached = true;
                                                   });
    if (!claim.lock.held()) return claim.status;
    start.lock = claim.lock;
    becomeInstance(claim.lock, start.channel, start.paths);
    return DesktopInstance(std::move(start), argv[0]).run();
}
