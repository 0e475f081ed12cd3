#pragma once

#include "Context/SenderIdentity.hpp"
#include "HandOff/ForwardedLaunch.hpp"
#include "HandOff/InstanceChannel.hpp"
#include "HandOff/LaunchInbox.hpp"
#include "HandOff/SingleInstance.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qg {

// The running instance's side of the channel: takes forwarded launches from processes
// of this user on a thread of its own, whatever the rest of the program is doing. A
// launch is put into the inbox (when there is one) before it is acknowledged, and is
// handed to `Events::received` once acknowledged. A launch the inbox can keep only in its
// spare file is acknowledged, one it cannot keep at all is refused (its process fails,
// saying why); `Events::inboxFailed` tells of either.
class HandOffServer {
  public:
    struct Limits {
        // A connection without a byte for this long is closed.
        std::chrono::milliseconds idle = std::chrono::seconds(2);
        // Connections held at once (0: a share of the files the process may open). A new
        // connection is always taken: when all are held, the one held longest without a
        // whole frame is closed to make room. A launch is read as soon as its connection is
        // taken, before the connections held already, so connections that say nothing or
        // stall never keep one waiting.
        size_t connections = 0;
        // A connection whose frame is not whole this long after it was taken is closed,
        // however steadily it sends: well within the time a launching process waits.
        std::chrono::milliseconds whole = std::chrono::seconds(4);
        // The bytes all unfinished frames may hold at once: past it, the connections held
        // longest are closed until they fit.
        size_t buffered = 16 * HandOff::maxBody;
    };

    // One acknowledged launch.
    struct Received {
        ForwardedLaunch launch;
        // Who sent it: the forwarding process's nearest known ancestor, else the program its
        // startup id names (SenderIdentity::identifyLaunch).
        Sender sender;
        // The launch's inbox entry; 0 when it has none (no inbox, or no links).
        uint64_t inboxID = 0;
        // Counted from 1, in the order the launches came in whole.
        uint64_t arrival = 0;
    };

    // Called on the server's thread, in this order for each launch; each should return
    // soon, as forwarding processes wait meanwhile.
    struct Events {
        // Launches `first` to `last` have come in whole and are being kept; unless one is
        // refused, `received` follows for each. Lets the receiver look at the desktop as
        // the links arrive while the sender is identified and the inbox written.
        std::function<void(uint64_t first, uint64_t last)> arriving;
        std::function<void(std::vector<Received>)> received;
        // The inbox file could not keep a launch: once when it starts failing, again only
        // after it has worked in between. `kept`: the spare file kept it (it was taken),
        // else it was refused. `code` is the system's error number of the failure, 0 when
        // there is none.
        std::function<void(const std::string& problem, int code, bool kept)> inboxFailed;
    };

    HandOffServer(InstanceChannel channel, std::shared_ptr<LaunchInbox> inbox, Limits limits, Events events);
    ~HandOffServer();
    HandOffServer(const HandOffServer&) = delete;
    HandOffServer& operator=(const HandOffServer&) = delete;

    // Listens on the channel's socket, or on `listener` when one was opened for it
    // beforehand (openListener), and starts taking launches.
    bool listen(std::string* error = nullptr, int listener = -1);
    // The channel's listening socket, made before the process that takes its launches
    // runs: launches handed over meanwhile wait in its queue. -1 and `error` when it
    // cannot be made.
    static int openListener(const InstanceChannel& channel, std::string* error = nullptr);
    // Stops taking launches: the thread ends and the socket goes (a launch answered
    // already has been handed to `received`). Launching processes wait for the next instance.
    void stop();

  private:
    class Session;
    void serve();

    InstanceChannel channel_;
    std::shared_ptr<LaunchInbox> inbox_;
    Limits limits_;
    Events events_;
    int listener_ = -1;
    int wake_ = -1;
    uint64_t arrivals_ = 0;      // the server thread's
    bool inboxFailing_ = false;  // the server thread's
    std::thread thread_;
};

}  // namespace qg
