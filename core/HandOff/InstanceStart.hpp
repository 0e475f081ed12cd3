#pragma once

#include "HandOff/HandOffClient.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qg {
struct QuillgatePaths;
}

namespace qg::InstanceStart {

// How long a launch waits for the running instance to take it.
inline constexpr auto handOverLimit = std::chrono::seconds(10);
// How often an instance that stops while a launch is handed over is followed by another.
inline constexpr int maxRestarts = 3;

// The working folder a launch is handed over with ("/" when it cannot be named).
std::string workingDirectory();

// The files of the data folder that a launching process needs.
struct Files {
    std::filesystem::path dataFolder;
    std::filesystem::path inbox;
    std::filesystem::path errorOutput;
    // Those of the data folder `paths`.
    static Files of(const QuillgatePaths& paths);
};

// A launching process's claim on the channel: the lock, held from here on, or not once the
// running instance took the launch (or could not be reached), and the exit status then.
struct Claim {
    SingleInstance::Lock lock;
    int status = 0;
    // The lock was taken after an instance that may have kept the launch had stopped.
    bool afterHandOver = false;
};
// Takes the channel's lock, or hands `launch` to the instance that holds it. Should that
// instance stop meanwhile, this process may take the lock after it, up to maxRestarts
// times. Why a hand-over failed goes to the error output.
Claim claimOrHandOver(const InstanceChannel& channel, const ForwardedLaunch& launch,
                      const std::filesystem::path& inbox);

// Leaves the caller's session and terminal: the instance outlives the process group it
// was started in. The error output goes to `errorOutput` in the data folder `dataFolder`.
void detach(const std::filesystem::path& dataFolder, const std::filesystem::path& errorOutput);
// The launching process's side once it has started the instance `instance`: hands over
// the launch as any later launch does and gives the exit status, 0 once the instance
// has taken the links (or kept them in `inbox` before it stopped); `startAgain` when it
// was killed before it took them. Otherwise the reason and what the instance wrote to
// `errorOutput` go to the error output, and 1.
inline constexpr int startAgain = HandOffClient::startAgain;
int handOverToNew(const InstanceChannel& channel, const ForwardedLaunch& launch, const std::filesystem::path& inbox,
                  const std::filesystem::path& errorOutput, pid_t instance);

// The channel's lock, held, and its listening socket, for an instance started by the
// process that took them: the new instance reads them from `handlesVariable`.
struct Handles {
    SingleInstance::Lock lock;
    int listener = -1;
};
inline constexpr const char* handlesVariable = "QUILLGATE_INSTANCE_HANDLES";
std::string handlesText(const Handles& handles);
// The handles `text` names, once each is what it should be: an open file of the channel's
// lock file that holds the lock, the data folder holding its lock (where one was taken),
// and a socket listening at the channel's path. They are
// closed when the process starts another program. Nothing, and `error` says why, otherwise.
std::optional<Handles> adopt(const InstanceChannel& channel, std::string_view text, std::string* error);

// Started for links while holding the channel's `lock`, the instance goes on in a process
// of its own and this one hands it the launch as any later launch does. The channel's
// socket listens first, so the links wait in its queue until the new instance reads them.
// In the new instance, detached from the caller's session, `asInstance` is called with the
// lock and the socket, and nothing is returned. In this process, the exit status of the
// hand-over (the lock and socket closed: the new instance holds them); nothing when no
// socket or process could be made, and the caller, still holding the lock, runs the
// instance itself.
std::optional<int> startInBackground(const InstanceChannel& channel, const ForwardedLaunch& launch, const Files& files,
                                     SingleInstance::Lock lock, const std::function<void(const Handles&)>& asInstance);

// A launching process's whole way: `claimOrHandOver`, then, with `inBackground` and links,
// `startInBackground`; a new instance killed before it took the links is followed by the
// next claim, up to maxRestarts times. The lock, when this process is to run the instance
// (the new instance's process after `asInstance`, or no instance could be started), else
// the exit status.
Claim claimOrStart(const InstanceChannel& channel, const ForwardedLaunch& launch, const Files& files, bool inBackground,
                   const std::function<void(const Handles&)>& asInstance);

}  // namespace qg::InstanceStart
