#pragma once

#include "Context/SenderIdentity.hpp"
#include "HandOff/LaunchInbox.hpp"
#include "Support/SerialWorker.hpp"
#include "app/Intake/AppDelegate.hpp"

#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qg {

class AppModel;

// Hands the launches that later `quillgate ...` processes forwarded, and those an
// earlier run left in the inbox, to the delegate, and takes each out of the inbox
// once every link it sent to routing is in the decision log on disk; then the log's
// notes of its links' openings go. An earlier run's launch is handed over without the
// links whose opening that run had noted, or that the log holds: it waits for the log's
// file to load, while the launches that come meanwhile are handed over at once.
class LaunchIntake : public QObject {
    Q_OBJECT
  public:
    LaunchIntake(AppDelegate& delegate, AppModel& model, std::shared_ptr<LaunchInbox> inbox, QObject* parent = nullptr);
    ~LaunchIntake() override;

    // A forwarded launch is coming: the keys held and the routing context are taken
    // now, for the launch that `take` gets with the same `arrival`.
    void arriving(uint64_t arrival);
    // One launch; `inboxID` 0 when it is not in the inbox; `arrival` that of `arriving`
    // (0: none, the keys and the context are taken now).
    void take(const ForwardedLaunch& launch, const Sender& sender, uint64_t inboxID, uint64_t arrival = 0);
    // Entries an earlier run acknowledged but did not log, handed over again once the log
    // is loaded (at once when it is).
    void replay(const std::vector<LaunchInbox::Entry>& entries);
    // Whether launches handed over again still wait for the log's file.
    bool waitingForLog() const { return !waitingForLog_.empty(); }

    // Where the launches whose links were routed while neither the log nor the inbox could
    // take it are listed (one id a line), in a folder that outlives this process but not
    // the machine (the runtime folder): the notes of their openings may be lost with a
    // kill before the data folder takes files again, so a later start asks about their
    // links instead of opening them. So are the launches a start hands over again after it
    // found the notes of openings replaced (DecisionLog::earlierNotesLost), until they
    // leave the inbox. Read by `replay`; none when not set.
    void listUnremovedIn(std::filesystem::path file) { unremovedFile_ = std::move(file); }

  Q_SIGNALS:
    // The launches that waited for the log's file have been handed over.
    void handedOverAgain();

  private:
    // What `arriving` took for this arrival, if anything.
    std::optional<LinkArrival> arrivalOf(uint64_t arrival);
    void hand(const ForwardedLaunch& launch, const Sender& sender, uint64_t inboxID,
              const std::optional<LinkArrival>& seen, const std::set<std::string>& opened, bool mayBeOpen = false);
    void takeAgain(const ForwardedLaunch& launch, const Sender& sender, uint64_t inboxID,
                   const std::optional<LinkArrival>& seen);
    void replayLoaded(const std::vector<LaunchInbox::Entry>& entries);
    // Runs `action` once the log's file is loaded, after those that wait already.
    void afterLog(std::function<void()> action);
    void handWaiting();
    void settle();
    // Removals from the inbox that could not be written are tried again a while later;
    // the launches' notes go once the file has lost them.
    void retryLater(std::vector<std::string> launches);
    void retryRemovals();

    AppDelegate& delegate_;
    AppModel& model_;
    std::shared_ptr<LaunchInbox> inbox_;
    // Inbox entries handed to the model, each done once none of its links is still being routed.
    struct Waiting {
        uint64_t id;
        std::string launchID;
    };
    std::deque<Waiting> waiting_;
    // What `arriving` took, oldest first, until its launch is taken; a refused
    // launch's is dropped with the next one taken.
    std::deque<std::pair<uint64_t, LinkArrival>> arrivals_;
    // What waits for the log's file, in order.
    std::deque<std::function<void()>> waitingForLog_;
    // The launches of removals the inbox file does not hold yet, and the timer of the next try.
    std::vector<std::string> unreleased_;
    QTimer retryTimer_;
    // The launches the inbox could not let go of after their links were routed, and their list.
    std::set<std::string> unremoved_;
    std::filesystem::path unremovedFile_;
    void setUnremoved(const std::vector<std::string>& launches, bool removed);
    // Writes the list (removes it when empty).
    void writeUnremoved();
    // Removals from the inbox, each once the log holds its links' outcomes: on the log's
    // writer after the round that wrote them, those of a round together (without a log, and
    // for the removals tried again, on the remover).
    struct Removal {
        uint64_t mark = 0;  // the log's changes up to the links' outcomes (DecisionLog::writeMark)
        std::vector<uint64_t> done;
        std::vector<std::string> launches;
        std::vector<std::string> marked;  // the launches listed as not taken out of the inbox
    };
    std::mutex removalsMutex_;
    std::condition_variable removalsDone_;
    std::deque<Removal> removals_;  // in the order they were settled
    bool removalQueued_ = false;    // a turn is coming for them
    bool removing_ = false;         // a turn is under way
    void queueRemoval(DecisionLog* log, uint64_t mark);
    void removeSettled(DecisionLog* log, uint64_t written);
    void remove(DecisionLog* log, Removal& taken);
    SerialWorker remover_{"qg-inbox"};
};

}  // namespace qg
