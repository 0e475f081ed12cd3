#include "app/LaunchIntake.hpp"

#include "app/AppDelegate.hpp"
#include "app/AppModel.hpp"

#include <cstdio>

namespace qg {

LaunchIntake::LaunchIntake(AppDelegate& delegate, AppModel& model, std::shared_ptr<LaunchInbox> inbox, QObject* parent)
    : QObject(parent), delegate_(delegate), model_(model), inbox_(std::move(inbox)) {
    remover_.setMaxThreadCount(1);
    connect(&model_.routing(), &RoutingHost::linkRouted, this, [this] {
        ++routed_;
        settle();
    });
}

LaunchIntake::~LaunchIntake() { remover_.waitForDone(); }

void LaunchIntake::arriving(uint64_t arrival) {
    // Launches refused in a flood leave theirs behind until the next one is taken: keep a few.
    constexpr size_t kept = 64;
    if (arrivals_.size() >= kept) arrivals_.pop_front();
    arrivals_.emplace_back(arrival, delegate_.arrival());
}

void LaunchIntake::take(const ForwardedLaunch& launch, const Sender& sender, uint64_t inboxID, uint64_t arrival) {
    std::optional<LinkArrival> seen;
    while (!arrivals_.empty() && arrivals_.front().first <= arrival) {
        if (arrivals_.front().first == arrival) seen = std::move(arrivals_.front().second);
        arrivals_.pop_front();
    }
    delegate_.handleLaunch(launch, sender, seen ? &*seen : nullptr);
    if (!inboxID || !inbox_) return;
    waiting_.push_back({inboxID, routed_ + static_cast<uint64_t>(model_.routing().linksInFlight())});
    settle();
}

void LaunchIntake::replay(const std::vector<LaunchInbox::Entry>& entries) {
    for (const auto& entry : entries) take(entry.launch, Sender{0, entry.sourceApp}, entry.id);
}

void LaunchIntake::settle() {
    std::vector<uint64_t> done;
    while (!waiting_.empty() && waiting_.front().doneAt <= routed_) {
        done.push_back(waiting_.front().id);
        waiting_.pop_front();
    }
    if (done.empty()) return;
    remover_.start([log = model_.routing().log(), inbox = inbox_, done = std::move(done)] {
        if (log) log->flush();
        try {
            inbox->remove(done);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "quillgate: %s\n", error.what());
        }
    });
}

}  // namespace qg
