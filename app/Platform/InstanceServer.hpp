#pragma once

#include "HandOff/HandOffServer.hpp"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

namespace qg {

// The hand-off server of the running instance, telling the main thread of what it takes:
// its signals come through the event loop, in the order the server's thread met them.
class InstanceServer : public QObject {
    Q_OBJECT
  public:
    using Limits = HandOffServer::Limits;

    InstanceServer(InstanceChannel channel, std::shared_ptr<LaunchInbox> inbox, Limits limits);
    explicit InstanceServer(InstanceChannel channel, std::shared_ptr<LaunchInbox> inbox = {})
        : InstanceServer(std::move(channel), std::move(inbox), Limits{}) {}
    ~InstanceServer() override;

    // As HandOffServer's.
    bool listen(std::string* error = nullptr, int listener = -1) { return server_.listen(error, listener); }
    static int openListener(const InstanceChannel& channel, std::string* error = nullptr) {
        return HandOffServer::openListener(channel, error);
    }
    void stop() { server_.stop(); }

  Q_SIGNALS:
    // A launch has come in whole and is being kept; unless it is refused, `received`
    // follows with the same `arrival` (counted from 1).
    void arriving(uint64_t arrival);
    // See HandOffServer::Received.
    void received(const qg::ForwardedLaunch& launch, const qg::Sender& sender, uint64_t inboxID, uint64_t arrival);
    // See HandOffServer::Events::inboxFailed.
    void inboxFailed(const std::string& problem, int code, bool kept);

  private:
    HandOffServer::Events events();

    HandOffServer server_;
};

}  // namespace qg
