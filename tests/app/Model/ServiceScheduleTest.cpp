#include "AppFakes.hpp"

#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace qg;
using namespace qgtest;

namespace {

// Records the threads the default status is read on; the desktop's helpers are slow.
class ThreadRecordingIntegration : public qgtest::StandInIntegration {
  public:
    bool isDefaultBrowser() override {
        std::lock_guard lock(mutex_);
        threads_.push_back(QThread::currentThread());
        return true;
    }
    std::vector<QThread*> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    std::mutex mutex_;
    std::vector<QThread*> threads_;
};

// The fixture's model, its default status read through a recording integration.
AppModel& recordingModel(ModelFixture& f, ThreadRecordingIntegration*& recording) {
    auto integration = std::make_unique<ThreadRecordingIntegration>();
    recording = integration.get();
    f.integration = std::move(integration);
    return f.make();
}

}  // namespace

TEST(ServiceScheduleTest, TheDefaultStatusIsReadOffTheMainThreadAtStart) {
    ModelFixture f;
    ThreadRecordingIntegration* recording = nullptr;
    AppModel& model = recordingModel(f, recording);
    model.start();
    ASSERT_TRUE(waitFor([&] { return model.services().isDefaultBrowser(); }));
    ASSERT_EQ(recording->threads().size(), 1u);
    EXPECT_NE(recording->threads()[0], QThread::currentThread());
}

TEST(ServiceScheduleTest, DeferredDesktopServicesWaitUntilTheyAreAskedFor) {
    ModelFixture f;
    ThreadRecordingIntegration* recording = nullptr;
    AppModel& model = recordingModel(f, recording);
    model.services().deferDesktopServices();
    model.start();
    ASSERT_TRUE(f.settle());
    EXPECT_FALSE(model.services().isDefaultBrowser());
    EXPECT_EQ(f.background->calls, std::vector<std::string>{"refresher"});

    // Reads run one at a time, in order, and only the latest one's answer is shown: a read
    // made at the start would have run before the one asked for here is shown.
    model.services().startDeferred();
    ASSERT_TRUE(waitFor([&] { return model.services().isDefaultBrowser(); }));
    EXPECT_EQ(recording->threads().size(), 1u);
    model.services().startDeferred();  // owed once only
    waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(recording->threads().size(), 1u);
    EXPECT_EQ(f.background->calls, (std::vector<std::string>{"refresher", "hotKeys", "clipboard off"}));
}

TEST(ServiceScheduleTest, SlowReadsNeitherPileUpNorHideTheirAnswer) {
    ModelFixture f;
    GatedIntegration* gated = nullptr;
    AppModel& model = startedWithGatedStatus(f, gated);

    // A window polls every second while the desktop's helper takes far longer.
    bool firstDone = false, laterDone = false;
    model.services().refreshDefaultBrowserStatusInBackground([&] { firstDone = true; });
    ASSERT_TRUE(waitFor([&] { return gated->started() == 1; }));
    for (int poll = 0; poll < 20; ++poll) model.services().refreshDefaultBrowserStatusInBackground();
    model.services().refreshDefaultBrowserStatusInBackground([&] { laterDone = true; });
    waitFor([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(gated->started(), 1) << "a read began while another was running";

    // The running read's answer is shown; the polls made meanwhile make one more read.
    gated->release(true);
    ASSERT_TRUE(waitFor([&] { return firstDone; }));
    EXPECT_TRUE(model.services().isDefaultBrowser());
    ASSERT_TRUE(waitFor([&] { return gated->started() == 2; }));
    EXPECT_FALSE(laterDone) << "a waiter's read must begin after it asked";
    gated->release(false);
    ASSERT_TRUE(waitFor([&] { return laterDone; }));
    EXPECT_FALSE(model.services().isDefaultBrowser());
    waitFor([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(gated->started(), 2);

    // A status set meanwhile (after making QuillGate the default) is newer than a read begun before it.
    bool staleDone = false;
    model.services().refreshDefaultBrowserStatusInBackground([&] { staleDone = true; });
    ASSERT_TRUE(waitFor([&] { return gated->started() == 3; }));
    model.services().applyDefaultStatus(true, false);
    gated->release(false);
    ASSERT_TRUE(waitFor([&] { return staleDone; }));
    EXPECT_TRUE(model.services().isDefaultBrowser());
}
