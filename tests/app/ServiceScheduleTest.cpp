#include "AppFakes.hpp"

#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace qg;
using namespace qgtest;

namespace {

// Records the threads the default status is read on; the desktop's helpers are slow.
class ThreadRecordingIntegration : public SystemIntegration {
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

TEST(ServiceScheduleTest, ADeferredFirstReadWaitsUntilItIsAskedFor) {
    ModelFixture f;
    ThreadRecordingIntegration* recording = nullptr;
    AppModel& model = recordingModel(f, recording);
    model.services().deferFirstStatusRead();
    model.start();
    EXPECT_FALSE(model.services().isDefaultBrowser());

    // Reads run one at a time, in order, and only the latest one's answer is shown: a read
    // made at the start would have run before the one asked for here is shown.
    model.services().readDeferredStatus();
    ASSERT_TRUE(waitFor([&] { return model.services().isDefaultBrowser(); }));
    EXPECT_EQ(recording->threads().size(), 1u);
    model.services().readDeferredStatus();  // owed once only
    waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(recording->threads().size(), 1u);
}
