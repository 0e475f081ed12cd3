/*
 * Runs SiteInfoModel against lookups that answer from code and against two job queues in place of
 * threads, so a test decides when a lookup runs and when its answer reaches the model. Starting a
 * model puts its lookups into the background queue; running them puts their answers into the
 * delivered queue, and running those moves the model from loading to lines or to a failure. Models
 * started from one harness share its two memos, and the recorded calls tell a remembered answer
 * from a repeated lookup.
 */
#include "SiteInfo/SiteInfoError.hpp"
#include "SiteInfo/SiteInfoModel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

using namespace qg;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Model = SiteInfoModel;

namespace {

const Timestamp now = std::chrono::system_clock::from_time_t(1767225600);  // 2026-01-01

// Lookups that answer from tables and count their calls, and the two thread hops as queues
// the test drains by hand.
struct Harness {
    std::deque<Model::Job> background;
    std::deque<Model::Job> delivered;
    std::vector<std::string> registrationCalls, certificateCalls;
    // Read when the lookup runs, not when services() is called, so a test may set it at any moment
    // before it drains the background queue.
    bool registrationFails = false;
    // Shared pointers, so that each call of services() hands out the same memo and a second model
    // finds what the first one stored.
    std::shared_ptr<SiteInfoMemo<DomainRegistration>> registrations =
        std::make_shared<SiteInfoMemo<DomainRegistration>>();
    std::shared_ptr<SiteInfoMemo<CertificateReport>> certificates = std::make_shared<SiteInfoMemo<CertificateReport>>();

    // The lambdas capture this: the harness has to outlive the jobs made from these services and
    // must stay at its address while they run.
    Model::Services services() {
        Model::Services s;
        s.registration = [this](const std::string& host, const Model::Cancel&) {
            registrationCalls.push_back(host);
            // The call is recorded before the throw, so failed lookups count as calls too.
            if (registrationFails) throw SiteInfoError::notFound(host);
            DomainRegistration record;
            record.domain = host;
            record.registrar = "Registrar of " + host;
            return record;
        };
        s.certificate = [this](const std::string& host, const Model::Cancel&) {
            certificateCalls.push_back(host);
            CertificateReport report;
            report.trusted = true;
            report.commonName = host;
            report.chainLength = 2;
            return report;
        };
        // Answers directly instead of through a queue, which is why a model has its popularity
        // line as soon as it is started.
        s.popularity = [](const std::string&) { return SiteInfoText::popularity(PopularityTier::top1k, true); };
        s.registrations = registrations;
        s.certificates = certificates;
        s.background = [this](Model::Job job) { background.push_back(std::move(job)); };
        s.deliver = [this](Model::Job job) { delivered.push_back(std::move(job)); };
        s.clock = [] { return now; };
        return s;
    }
    static void drain(std::deque<Model::Job>& jobs) {
        while (!jobs.empty()) {
            // The job leaves the queue before it runs, so it may append to the same queue; the
            // loop then runs the added jobs as well.
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
    void settle() {
        // Background goes first because its jobs fill the delivered queue; the other way round the
        // answers would stay undelivered.
        drain(background);
        drain(delivered);
    }
};

bool hasLines(const Model::Phase& phase) { return std::holds_alternative<Model::Lines>(phase); }
bool loading(const Model::Phase& phase) { return std::holds_alternative<Model::Loading>(phase); }
std::string failure(const Model::Phase& phase) {
    auto* failed = std::get_if<Model::Failed>(&phase);
    // Another phase gives a readable placeholder, so a failed comparison shows what went wrong
    // instead of dereferencing null.
    return failed ? failed->text : "(not failed)";
}

TEST(SiteInfoModelTest, PopularityAtOnceThenBothLookupsByTheASCIIForm) {
    Harness h;
    auto model = Model::start("Bücher.example", h.services());
    int changes = 0;
    // Attached after start without losing a change, since no answer is delivered until the test
    // drains the queues.
    model->onChange = [&] { ++changes; };
    ASSERT_TRUE(model->popularity().has_value());
    EXPECT_EQ(model->forms()->ascii, "xn--bcher-kva.example");
    EXPECT_TRUE(loading(model->registration()) && loading(model->certificate()));
    EXPECT_EQ(h.background.size(), 2u);  // both started, neither waits for the other
    h.settle();
    EXPECT_THAT(h.registrationCalls, ElementsAre("xn--bcher-kva.example"));
    EXPECT_THAT(h.certificateCalls, ElementsAre("xn--bcher-kva.example"));
    EXPECT_TRUE(hasLines(model->registration()) && hasLines(model->certificate()));
    // One change for each delivered answer; the popularity line was there before and adds none.
    EXPECT_EQ(changes, 2);
}

TEST(SiteInfoModelTest, SecondModelForTheHostAnswersFromTheMemos) {
    Harness h;
    auto first = Model::start("site.example", h.services());
    h.settle();
    // Same host in other capitals: the entry stored for the first spelling must be found, so the
    // call counts below stay at one.
    auto second = Model::start("SITE.example", h.services());
    h.settle();
    EXPECT_EQ(h.registrationCalls.size(), 1u);
    EXPECT_EQ(h.certificateCalls.size(), 1u);
    EXPECT_EQ(second->registration(), first->registration());
    EXPECT_EQ(second->certificate(), first->certificate());
}

TEST(SiteInfoModelTest, FailuresShowTheirTextAndAreNotRemembered) {
    Harness h;
    h.registrationFails = true;
    auto model = Model::start("gone.example", h.services());
    h.settle();
    EXPECT_THAT(failure(model->registration()), HasSubstr("No registration found for gone.example"));
    EXPECT_TRUE(hasLines(model->certificate()));  // the other block is not affected
    // The second model repeats the registration lookup, which makes two calls, but takes the
    // certificate from the memo, which leaves that count at one.
    auto again = Model::start("gone.example", h.services());
    h.settle();
    EXPECT_EQ(h.registrationCalls.size(), 2u);
    EXPECT_EQ(h.certificateCalls.size(), 1u);
}

TEST(SiteInfoModelTest, CancelledModelTakesNoAnswerAndRemembersNothing) {
    struct Case {
        const char* name;
        bool lookupsRan;  // cancelled after the lookups answered, before the answers came back
    };
    for (Case c : {Case{"before the lookups", false}, Case{"with the answers on their way", true}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto model = Model::start("site.example", h.services());
        int changes = 0;
        model->onChange = [&] { ++changes; };
        // Now both answers wait in the delivered queue. In the other case the jobs are still
        // unrun, and after the cancel they must end without calling a lookup.
        if (c.lookupsRan) Harness::drain(h.background);
        model->cancel();
        h.settle();
        EXPECT_TRUE(loading(model->registration()) && loading(model->certificate()));
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(h.registrationCalls.size(), c.lookupsRan ? 1u : 0u);
        // Answers that came in before the cancel are kept for the next picker; nothing else is.
        EXPECT_EQ(h.registrations->count() + h.certificates->count(), c.lookupsRan ? 2u : 0u);
    }
}

TEST(SiteInfoModelTest, LateAnswerForAPreviousLinkIsIgnored) {
    Harness h;
    auto previous = Model::start("first.example", h.services());
    int previousChanges = 0;
    previous->onChange = [&] { ++previousChanges; };
    Harness::drain(h.background);  // the first link's answers are on their way back
    // Set aside because settle() drains the whole delivered queue and would hand these over before
    // the second model's answers.
    auto pending = std::move(h.delivered);
    // A moved-from deque has unspecified contents; clearing it makes sure the queue starts empty.
    h.delivered.clear();
    previous.reset();  // the picker moved on to the next link
    auto current = Model::start("second.example", h.services());
    h.settle();
    // Delivered last, when the current model already has its lines: an answer reaching the wrong
    // model would replace them and show in the check below.
    Harness::drain(pending);
    EXPECT_EQ(previousChanges, 0);
    auto* lines = std::get_if<Model::Lines>(&current->certificate());
    ASSERT_NE(lines, nullptr);
    EXPECT_THAT(lines->at(1).value, HasSubstr("second.example"));
    // The dropped model's lookups still finished and were remembered.
    EXPECT_TRUE(h.certificates->value("first.example").has_value());
}

TEST(SiteInfoModelTest, LinkWithoutAUsableHostLooksNothingUp) {
    // No host, an empty one and a lone dot, which names nothing either: all three must fail at
    // start, before a job is queued.
    for (std::optional<std::string> host :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"."}}) {
        Harness h;
        auto model = Model::start(host, h.services());
        EXPECT_EQ(failure(model->registration()), "This link has no host.");
        EXPECT_EQ(failure(model->certificate()), "This link has no host.");
        EXPECT_FALSE(model->popularity().has_value());
        EXPECT_FALSE(model->forms().has_value());
        EXPECT_THAT(h.background, IsEmpty());
    }
}

}  // namespace
