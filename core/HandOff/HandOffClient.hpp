#pragma once

#include "HandOff/ForwardedLaunch.hpp"
#include "HandOff/InstanceChannel.hpp"
#include "HandOff/SingleInstance.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace qg {

// A launching process's side of the hand-off of one launch, and every try it takes: again
// while the instance is still starting up or its queue is full, in an older version of the
// frame for an instance from before it, and to the next instance when one ended before it
// answered. Once an instance that may have kept the launch has ended, the launch goes on
// marked as handed over again, so that an instance takes it once.
class HandOffClient {
  public:
    // `inbox` is the running instance's inbox file.
    HandOffClient(InstanceChannel channel, ForwardedLaunch launch, std::filesystem::path inbox = {});

    const ForwardedLaunch& launch() const { return launch_; }
    const InstanceChannel& channel() const { return channel_; }

    // What became of one frame handed over on one connection.
    struct Outcome {
        bool taken = false;
        // The instance ended, or closed the connection, before it answered: the launch
        // may go to the next instance.
        bool unanswered = false;
        // The instance refused the launch for this reason.
        std::optional<HandOff::Refusal> refused;
        std::string error;  // why it was not taken
        // Unanswered after the instance had read the whole launch (it closed the
        // connection; one that ends with the launch unread, or not yet taken from its
        // queue, resets it): it may have kept the launch.
        bool mayBeKept = false;
    };
    // Hands the launch, as it is, to the running instance and waits for its answer, all
    // within `timeout`. The peer must be a process of this user. Connects again while the
    // instance is still starting up; `starting`, when given, is that instance's process:
    // its end ends the wait, and it is left to be waited for. A launch the instance has
    // not acknowledged by the time limit is withdrawn, so `taken` says whether it has
    // taken the links.
    Outcome forward(std::chrono::milliseconds timeout, pid_t starting = 0) const;
    // `forward` to the running instance, for a launching process that has found the lock
    // held. A launch refused as no launch by an older instance goes again in the older
    // versions, each without what it cannot carry. Should the instance end before it
    // answers while another takes the lock, the launch goes to that one (maxHandOvers
    // times at most).
    SingleInstance::HandOverResult handOver(std::chrono::milliseconds timeout, std::string* error);
    // The new instance `instance` was started for the launch: hands it over as `forward`
    // does. 0 once the instance has taken the links (or kept them in the inbox before it
    // stopped); startAgain when it was killed or stopped from outside before it took them;
    // otherwise the reason and what the instance wrote to `errorOutput` go to the error
    // output, and 1.
    static constexpr int startAgain = -1;
    int handOverToNew(const std::filesystem::path& errorOutput, pid_t instance, std::chrono::milliseconds timeout);
    // The instance ended before it answered: from here on the launch goes marked as
    // handed over again (when it has an id to be known by), once an instance may have
    // read it whole and kept it (Outcome::mayBeKept). One that never read it whole never
    // opened a link of it: the next takes it as a new launch, without waiting to learn
    // from the log which of its links an earlier instance opened.
    void instanceEnded();

  private:
    Outcome forwardInAnyVersion(std::chrono::milliseconds timeout) const;
    // Whether the instance kept the launch before it ended: in its inbox, or the inbox's
    // spare file beside its socket (InstanceChannel::besideSocket).
    bool inboxHolds() const;

    InstanceChannel channel_;
    ForwardedLaunch launch_;
    std::filesystem::path inbox_;
    // An instance that ended before it answered may have kept the launch.
    mutable bool mayBeKept_ = false;
};

}  // namespace qg
