#include "app/Intake/LaunchIntake.hpp"

#include "Support/AtomicFile.hpp"
#include "app/Intake/AppDelegate.hpp"
#include "app/Model/AppModel.hpp"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <utility>

namespace qg {

namespace {
// A removal from the inbox that failed is tried again after this long.
constexpr std::chrono::milliseconds retryAfter{1000};
}  // namespace

LaunchIntake::LaunchIntake(AppDelegate& delegate, AppModel& model, std::shared_ptr<LaunchInbox> inbox, QObject* parent)
    : QObject(parent), delegate_(delegate), model_(model), inbox_(std::move(inbox)) {
    connect(&retryTimer_, &QTimer::timeout, this, &LaunchIntake::retryRemovals);
    connect(&model_.routing(), &RoutingHost::linkRouted, this, [this](uint64_t inboxEntry) {
        if (inboxEntry) settle();
    });
}

LaunchIntake::~LaunchIntake() {
    // Removals wait for the log's write behind: it pauses no longer.
    if (auto log = model_.routing().log()) log->writeAtOnce();
    {
        std::unique_lock lock(removalsMutex_);
        removalsDone_.wait(lock, [this] { return !removalQueued_ && !removing_; });
    }
    remover_.waitForDone();
    // A last try at a stop: entries left behind would be handed over again at the next start.
    if (!unreleased_.empty() && inbox_->retry())
        if (auto log = model_.routing().log()) log->releaseLaunches(unreleased_);
}

void LaunchIntake::arriving(uint64_t arrival) {
    // Launches refused in a flood leave theirs behind until the next one is taken: keep a few.
    constexpr size_t kept = 64;
    if (arrivals_.size() >= kept) arrivals_.pop_front();
    arrivals_.emplace_back(arrival, delegate_.arrival());
}

void LaunchIntake::take(const ForwardedLaunch& launch, const Sender& sender, uint64_t inboxID, uint64_t arrival) {
    auto seen = arrivalOf(arrival);
    if (!launch.again) {
        hand(launch, sender, inboxID, seen, {});
        return;
    }
    // Handed over again after an instance ended before it answered: one before this may
    // have taken it and opened links of it, which the log then holds (or the notes of
    // openings, when it stopped before it logged them). Those are not opened again, and
    // the log knows them once its file is loaded.
    afterLog([this, launch, sender, inboxID, seen] { takeAgain(launch, sender, inboxID, seen); });
}

void LaunchIntake::takeAgain(const ForwardedLaunch& launch, const Sender& sender, uint64_t inboxID,
                             const std::optional<LinkArrival>& seen) {
    std::set<std::string> opened;
    bool mayBeOpen = unremoved_.count(launch.id) > 0;
    if (const auto& log = model_.routing().log()) {
        for (const auto& place : log->earlierOpenedLinks())
            if (DecisionLog::launchOf(place) == launch.id) opened.insert(place);
        opened.merge(log->settledLinks({launch.id}));
        // Which of its links the earlier instance opened is not known: said so until it is
        // out of the inbox, also to the starts after this one.
        if (log->earlierNotesLost() && inboxID) {
            mayBeOpen = true;
            setUnremoved({launch.id}, false);
        }
    }
    hand(launch, sender, inboxID, seen, opened, mayBeOpen);
}

std::optional<LinkArrival> LaunchIntake::arrivalOf(uint64_t arrival) {
    std::optional<LinkArrival> seen;
    while (!arrivals_.empty() && arrivals_.front().first <= arrival) {
        if (arrivals_.front().first == arrival) seen = std::move(arrivals_.front().second);
        arrivals_.pop_front();
    }
    return seen;
}

void LaunchIntake::hand(const ForwardedLaunch& launch, const Sender& sender, uint64_t inboxID,
                        const std::optional<LinkArrival>& seen, const std::set<std::string>& opened, bool mayBeOpen) {
    const bool kept = inboxID && inbox_;
    if (kept) model_.routing().beginHandOff(launch.id, inboxID, opened, mayBeOpen);
    delegate_.handleLaunch(launch, sender, seen ? &*seen : nullptr);
    model_.routing().endHandOff();
    if (!kept) return;
    waiting_.push_back({inboxID, launch.id});
    settle();
}

void LaunchIntake::setUnremoved(const std::vector<std::string>& launches, bool removed) {
    bool changed = false;
    for (const auto& id : launches)
        changed = (removed ? unremoved_.erase(id) > 0 : unremoved_.insert(id).second) || changed;
    if (changed) writeUnremoved();
}

void LaunchIntake::writeUnremoved() {
    if (unremovedFile_.empty()) return;
    std::string text;
    for (const auto& id : unremoved_) text += id + "\n";
    try {
        if (text.empty()) {
            std::error_code ec;
            std::filesystem::remove(unremovedFile_, ec);
        } else {
            AtomicFile::write(unremovedFile_, text);
        }
    } catch (const FileError& error) {
        std::fprintf(stderr, "quillgate: %s\n", error.what());
    }
}

void LaunchIntake::afterLog(std::function<void()> action) {
    const auto& log = model_.routing().log();
    if (waitingForLog_.empty() && (!log || log->isLoaded())) {
        action();
        return;
    }
    waitingForLog_.push_back(std::move(action));
    if (waitingForLog_.size() > 1) return;
    model_.routing().whenLogLoaded([self = QPointer<LaunchIntake>(this)] {
        if (!self) return;
        self->handWaiting();
    });
}

void LaunchIntake::handWaiting() {
    // In order; what comes meanwhile waits behind them.
    while (!waitingForLog_.empty()) {
        auto next = std::move(waitingForLog_.front());
        next();
        waitingForLog_.pop_front();
    }
    Q_EMIT handedOverAgain();
}

void LaunchIntake::replay(const std::vector<LaunchInbox::Entry>& entries) {
    // Without entries nothing waits: the notes of the launches that left the inbox go now.
    if (entries.empty())
        replayLoaded(entries);
    else
        afterLog([this, entries] { replayLoaded(entries); });
}

void LaunchIntake::replayLoaded(const std::vector<LaunchInbox::Entry>& entries) {
    const auto& log = model_.routing().log();
    // The notes of the openings were replaced by something else: which links were opened is not known.
    const bool notesLost = log && log->earlierNotesLost();
    // Launches an earlier run routed while nothing could be written, or whose notes were
    // lost: their links may be open.
    std::set<std::string> routedUnwritten;
    if (!unremovedFile_.empty()) {
        try {
            if (auto text = AtomicFile::read(unremovedFile_, 1u << 20, AtomicFile::Links::refuse)) {
                size_t from = 0;
                while (from < text->size()) {
                    const auto end = std::min(text->find('\n', from), text->size());
                    if (end > from) routedUnwritten.insert(text->substr(from, end - from));
                    from = end + 1;
                }
            }
        } catch (const FileError& error) {
            std::fprintf(stderr, "quillgate: %s\n", error.what());
        }
        // Kept listed until they leave the inbox, beside those routed while the log loaded;
        // so are those whose notes were lost, for a start that follows a stop before that.
        for (const auto& entry : entries)
            if (notesLost || routedUnwritten.count(entry.launch.id)) unremoved_.insert(entry.launch.id);
        writeUnremoved();
    }
    std::set<std::string> opened = log ? log->earlierOpenedLinks() : std::set<std::string>{};
    // Links the log holds as settled were taken out of the inbox too late (a write that
    // failed, or a stop before it): they are not brought again.
    if (log) {
        std::vector<std::string> launchIDs;
        for (const auto& entry : entries) launchIDs.push_back(entry.launch.id);
        opened.merge(log->settledLinks(launchIDs));
    }
    for (const auto& entry : entries) {
        // Kept before the machine stopped: the notes of its links' openings were not waited
        // for and may be lost with it, so a link the log does not hold as settled may have
        // been opened. It is asked about, never opened on its own.
        const bool earlierBoot = !entry.boot.empty() && entry.boot != LaunchInbox::bootID();
        hand(entry.launch, Sender{0, entry.sourceApp}, entry.id, std::nullopt, opened,
             earlierBoot || notesLost || routedUnwritten.count(entry.launch.id) > 0);
    }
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
    // Those marked as not taken out of the inbox, to unmark once they are.
    std::vector<std::string> marked;
    std::copy_if(launches.begin(), launches.end(), std::back_inserter(marked),
                 [this](const std::string& id) { return unremoved_.count(id) > 0; });
    DecisionLog* log = model_.routing().log().get();
    const uint64_t mark = log ? log->writeMark() : 0;
    {
        std::lock_guard lock(removalsMutex_);
        removals_.push_back({mark, std::move(done), std::move(launches), std::move(marked)});
        if (std::exchange(removalQueued_, true)) return;
    }
    queueRemoval(log, mark);
}

void LaunchIntake::queueRemoval(DecisionLog* log, uint64_t mark) {
    // The log outlives this, which waits for its removals as it goes.
    if (log)
        log->afterWriteBehind(mark, [this, log](uint64_t written) { removeSettled(log, written); });
    else
        remover_.post([this] { removeSettled(nullptr, UINT64_MAX); });
}

void LaunchIntake::removeSettled(DecisionLog* log, uint64_t written) {
    Removal taken;
    std::optional<uint64_t> next;
    {
        std::lock_guard lock(removalsMutex_);
        // Those whose outcomes the log holds now; the others wait for a later round.
        while (!removals_.empty() && removals_.front().mark <= written) {
            Removal& first = removals_.front();
            taken.done.insert(taken.done.end(), first.done.begin(), first.done.end());
            taken.launches.insert(taken.launches.end(), first.launches.begin(), first.launches.end());
            taken.marked.insert(taken.marked.end(), first.marked.begin(), first.marked.end());
            removals_.pop_front();
        }
        removing_ = true;
        if (removals_.empty())
            removalQueued_ = false;
        else
            next = removals_.front().mark;
    }
    if (next) queueRemoval(log, *next);
    if (!taken.done.empty()) remove(log, taken);
    {
        std::lock_guard lock(removalsMutex_);
        removing_ = false;
    }
    removalsDone_.notify_all();
}

void LaunchIntake::remove(DecisionLog* log, Removal& taken) {
    // The program is ending before the log's file was loaded: nothing of this run is in the
    // file, and the entries stay in the inbox for the next start.
    if (log && !log->isLoaded()) return;
    try {
        inbox_->remove(taken.done);
    } catch (const std::exception& error) {
        // Kept in the inbox file, the launch keeps the notes that stop its links opening
        // twice; both go once the file can be written again.
        std::fprintf(stderr, "quillgate: %s\n", error.what());
        QMetaObject::invokeMethod(
            this, [this, launches = std::move(taken.launches)]() mutable { retryLater(std::move(launches)); },
            Qt::QueuedConnection);
        return;
    }
    if (log) log->releaseLaunches(taken.launches);
    if (taken.marked.empty()) return;
    QMetaObject::invokeMethod(
        this, [this, marked = std::move(taken.marked)] { setUnremoved(marked, true); }, Qt::QueuedConnection);
}

void LaunchIntake::retryLater(std::vector<std::string> launches) {
    setUnremoved(launches, false);
    unreleased_.insert(unreleased_.end(), launches.begin(), launches.end());
    if (retryTimer_.isActive()) return;
    retryTimer_.setSingleShot(true);
    retryTimer_.start(retryAfter);
}

void LaunchIntake::retryRemovals() {
    remover_.post([this, log = model_.routing().log(), inbox = inbox_, launches = std::exchange(unreleased_, {})] {
        if (!inbox->retry()) {
            QMetaObject::invokeMethod(
                this, [this, launches]() mutable { retryLater(std::move(launches)); }, Qt::QueuedConnection);
            return;
        }
        if (log) log->releaseLaunches(launches);
        QMetaObject::invokeMethod(
            this, [this, launches] { setUnremoved(launches, true); }, Qt::QueuedConnection);
    });
}

}  // namespace qg
