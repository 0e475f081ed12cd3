#pragma once

#include "Context/SenderIdentity.hpp"
#include "Input/ForwardedLaunch.hpp"
#include "Input/InstanceChannel.hpp"
#include "Input/LaunchInbox.hpp"

#include <QObject>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace qg {

// The running instance's side: takes forwarded launches from processes of this user.
// A thread of its own reads and answers them, whatever the main thread is doing:
// a launch is put into the inbox (when there is one) before it is acknowledged, and
// reaches `received` on the main thread once acknowledged. A launch the inbox cannot
// keep is acknowledged all the same, and `inboxFailed` tells of it.
class InstanceServer : public QObject {
    Q_OBJECT
  public:
    struct Limits {
        // A connection without a byte for this long is closed.
        std::chrono::milliseconds idle = std::chrono::seconds(2);
        // Connections held at once (0: a share of the files the process may open). A new
        // connection is always taken: when all are held, the one that has been silent
        // longest (one that has sent nothing first) is closed to make room. A launch is
        // read as soon as its connection is taken, so connections that say nothing never
        // keep one waiting.
        size_t connections = 0;
    };

    InstanceServer(InstanceChannel channel, std::shared_ptr<LaunchInbox> inbox, Limits limits);
    explicit InstanceServer(InstanceChannel channel, std::shared_ptr<LaunchInbox> inbox = {})
        : InstanceServer(std::move(channel), std::move(inbox), Limits{}) {}
    ~InstanceServer() override;
    // Listens on the channel's socket, or on `listener` when one was opened for it
    // beforehand (openListener), and starts taking launches.
    bool listen(std::string* error = nullptr, int listener = -1);
    // The channel's listening socket, made before the process that takes its launches
    // runs: launches handed over meanwhile wait in its queue. -1 and `error` when it
    // cannot be made.
    static int openListener(const InstanceChannel& channel, std::string* error = nullptr);
    // Stops taking launches: the thread ends and the socket goes (a launch answered
    // already has been announced). Launching processes wait for the next instance.
    void stop();

  Q_SIGNALS:
    // A launch has come in whole and is being kept; unless it is refused, `received`
    // follows with the same `arrival` (counted from 1). The main thread can look at
    // the desktop as the links arrive while the thread identifies the sender and
    // writes the inbox.
    void arriving(uint64_t arrival);
    // `sender` is the nearest non-helper ancestor of the forwarding process; `inboxID`
    // the launch's inbox entry (0 when it has none: no inbox, no links, or the inbox
    // could not keep it).
    void received(const qg::ForwardedLaunch& launch, const qg::Sender& sender, uint64_t inboxID, uint64_t arrival);
    // The inbox could not keep a launch that was taken all the same (its `inboxID` is 0):
    // once when it starts failing, again only after it has worked in between.
    void inboxFailed(const std::string& problem);

  private:
    struct Taken;
    void serve();
    void deliver(std::vector<Taken> taken);

    InstanceChannel channel_;
    std::shared_ptr<LaunchInbox> inbox_;
    Limits limits_;
    int listener_ = -1;
    int wake_ = -1;
    uint64_t arrivals_ = 0;      // the server thread's
    bool inboxFailing_ = false;  // the server thread's
    std::thread thread_;
};

}  // namespace qg
