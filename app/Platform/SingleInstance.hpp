#pragma once

#include "Context/SenderIdentity.hpp"
#include "Input/ForwardedLaunch.hpp"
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

// Where the running instance listens: a folder of ours (0700) in $XDG_RUNTIME_DIR,
// else "run" in the data folder (itself 0700), with one socket and one lock file
// per data folder.
struct InstanceChannel {
    std::filesystem::path folder;
    std::filesystem::path socket;
    std::filesystem::path lock;

    static InstanceChannel forDataFolder(const std::filesystem::path& dataFolder);
    // Creates the folder 0700 (and missing parents), or checks that an existing one
    // is a real folder of this user and makes it 0700. False when it is not safe to use.
    bool prepare(std::string* error = nullptr) const;
};

namespace SingleInstance {
// The lock the running instance holds for its lifetime; -1 when another process has it.
int tryLock(const InstanceChannel& channel);
// Writes this process's id into the held lock file, for whoever looks for the instance.
void recordOwner(int lock);
// Hands the launch to the running instance and waits for its answer, all within
// `timeout`. The peer must be a process of this user. Retries while the instance is
// still starting up; `starting`, when given, is that instance's process: its end
// ends the wait. A launch it has not acknowledged by the time limit is withdrawn,
// so true and false say whether the instance has taken the links.
bool forward(const InstanceChannel& channel, const ForwardedLaunch& launch,
             std::chrono::milliseconds timeout = std::chrono::seconds(10), std::string* error = nullptr,
             pid_t starting = 0);
}  // namespace SingleInstance

// The running instance's side: takes forwarded launches from processes of this user.
// A thread of its own reads and answers them, whatever the main thread is doing:
// a launch is put into the inbox (when there is one) before it is acknowledged, and
// reaches `received` on the main thread once acknowledged.
class InstanceServer : public QObject {
    Q_OBJECT
  public:
    struct Limits {
        // A connection without a byte for this long is closed.
        std::chrono::milliseconds idle = std::chrono::seconds(2);
        // Connections read at once; later ones wait in the listen queue.
        size_t connections = 64;
    };

    InstanceServer(InstanceChannel channel, std::shared_ptr<LaunchInbox> inbox, Limits limits);
    explicit InstanceServer(InstanceChannel channel, std::shared_ptr<LaunchInbox> inbox = {})
        : InstanceServer(std::move(channel), std::move(inbox), Limits{}) {}
    ~InstanceServer() override;
    bool listen(std::string* error = nullptr);

  Q_SIGNALS:
    // `sender` is the nearest non-helper ancestor of the forwarding process; `inboxID`
    // the launch's inbox entry (0 when it has none: no inbox, or no links).
    void received(const qg::ForwardedLaunch& launch, const qg::Sender& sender, uint64_t inboxID);

  private:
    struct Taken;
    void serve();
    void deliver(std::vector<Taken> taken);

    InstanceChannel channel_;
    std::shared_ptr<LaunchInbox> inbox_;
    Limits limits_;
    int listener_ = -1;
    int wake_ = -1;
    std::thread thread_;
};

}  // namespace qg
