#include "app/Platform/InstanceServer.hpp"

#include <QMetaObject>

namespace qg {

InstanceServer::InstanceServer(InstanceChannel channel, std::shared_ptr<LaunchInbox> inbox, Limits limits)
    : server_(std::move(channel), std::move(inbox), limits, events()) {}

// The thread ends before the object: nothing is posted to it once gone.
InstanceServer::~InstanceServer() { stop(); }

HandOffServer::Events InstanceServer::events() {
    // Each posted to the main thread as it happens; a queued call to an object that is
    // gone is dropped.
    return {
        .arriving =
            [this](uint64_t first, uint64_t last) {
                QMetaObject::invokeMethod(
                    this,
                    [this, first, last] {
                        for (uint64_t arrival = first; arrival <= last; ++arrival) Q_EMIT arriving(arrival);
                    },
                    Qt::QueuedConnection);
            },
        .received =
            [this](std::vector<HandOffServer::Received> taken) {
                QMetaObject::invokeMethod(
                    this,
                    [this, taken = std::move(taken)] {
                        for (const auto& launch : taken)
                            Q_EMIT received(launch.launch, launch.sender, launch.inboxID, launch.arrival);
                    },
                    Qt::QueuedConnection);
            },
        .inboxFailed =
            [this](const std::string& problem, int code, bool kept) {
                QMetaObject::invokeMethod(
                    this, [this, problem, code, kept] { Q_EMIT inboxFailed(problem, code, kept); },
                    Qt::QueuedConnection);
            },
    };
}

}  // namespace qg
