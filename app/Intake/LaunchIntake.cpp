#include "app/Intake/LaunchIntake.hpp"

#include "app/Intake/AppDelegate.hpp"
#include "app/Model/AppModel.hpp"

#include <cstdio>

namespace qg {

LaunchIntake::LaunchIntake(AppDelegate& delegate, AppModel& model, std::shared_ptr<LaunchInbox> inbox, QObject* parent)
    : QObject(parent), delegate_(delegate), model_(model), inbox_(std::move(inbox)) {
    remover_.setMaxThreadCount(1);
    connect(&model_.routing(), &RoutingHost::linkRouted, this, [this](uint64_t inboxEntry) {
        if (inboxEntry) settle();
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
    hand(launch, sender, inboxID, arrival, {});
}

void LaunchIntake::hand(const ForwardedLaunch& launch, const Sender& sender, uint64_t inboxID, uint64_t arrival,
                        const std::set<std::string>& opened) {
    std::optional<LinkArrival> seen;
    while (!arrivals_.empty() && arrivals_.front().first <= arrival) {
        if (arrivals_.front().first == arrival) seen = std::move(arrivals_.front().second);
        arrivals_.pop_front();
    }
    const bool kept = inboxID && inbox_;
    if (kept) model_.routing().beginHandOff(launch.id, inboxID, opened);
    delegate_.handleLaunch(launch, sender, seen ? &*seen : nullptr);
    model_.routing().endHandOff();
    if (!kept) return;
    waiting_.push_back({inboxID, launch.id});
    settle();
}

void LaunchIntake::replay(const std::vector<LaunchInbox::Entry>& entries) {
    const auto& log = model_.routing().log();
    const std::set<std::string> opened = log ? log->earlierOpenedLinks() : std::set<std::string>{};
    for (const auto& entry : entries) hand(entry.launch, Sender{0, entry.sourceApp}, entry.id, 0, opened);
    // The notes of launches no longer in the inbox have done their part.
    std::set<std::string> kept;
    for (const auto& entry : entries) kept.insert(entry.launch.id);
    std::vector<std::string> gone;
    for (const auto& place : opened)
        if (!kept.count(DecisionLog::launchOf(place))) gone.push_back(DecisionLog::launchOf(place));
    if (log && !gone.empty()) log->releaseLaunches(gone);
}

void LaunchIntake::settle() {
    std::vector<uint64_t> done;
    std::vector<std::string> launches;
    std::erase_if(waiting_, [&](const Waiting& entry) {
        if (model_.routing().routingEntry(entry.id)) return false;
        done.push_back(entry.id);
        if (!entry.launchID.empty()) launches.push_back(entry.launchID);
        return true;
    });
    if (done.empty()) return;
    remover_.start(
        [log = model_.routing().log(), inbox = inbox_, done = std::move(done), launches = std::move(launches)] {
            if (log) log->flush();
            try {
                inbox->remove(done);
            } catch (const std::exception& error) {
                // Kept in the inbox, the launch keeps the notes that stop its links opening twice.
                std::fprintf(stderr, "quillgate: %s\n", error.what());
                return;
            }
            if (log) log->releaseLaunches(launches);
        });
}

}  // namespace qg
