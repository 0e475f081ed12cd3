#include "TestSupport.hpp"

#include "app/Model/FollowUp.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

using namespace qg;
using qgtest::waitFor;

// Work done before its follow-up is attached (an index read that was ready at once) must
// not have the follow-up run inside the caller, ahead of what the caller does next.
TEST(FollowUp, RunsOnTheContextsThreadAfterTheCallerEvenWhenTheWorkIsDone) {
    QObject context;
    std::optional<std::string> got;
    QThread* ranOn = nullptr;
    followUp(&context, QtFuture::makeReadyFuture(std::string("index")), [&](std::string value) {
        got = std::move(value);
        ranOn = QThread::currentThread();
    });
    bool voidRan = false;
    followUp(&context, QtFuture::makeReadyFuture(), [&] { voidRan = true; });
    EXPECT_FALSE(got);
    EXPECT_FALSE(voidRan);
    ASSERT_TRUE(waitFor([&] { return got && voidRan; }));
    EXPECT_EQ(*got, "index");
    EXPECT_EQ(ranOn, context.thread());

    // From a worker, likewise on the context's thread.
    std::optional<int> fromPool;
    followUp(&context, QtConcurrent::run([] { return 7; }), [&](int value) {
        fromPool = value;
        ranOn = QThread::currentThread();
    });
    ASSERT_TRUE(waitFor([&] { return fromPool.has_value(); }));
    EXPECT_EQ(*fromPool, 7);
    EXPECT_EQ(ranOn, context.thread());
}

TEST(FollowUp, WorkThatThrowsHasNone) {
    QObject context;
    bool ran = false;
    followUp(&context, QtConcurrent::run([]() -> int { throw std::runtime_error("failed"); }),
             [&](int) { ran = true; });
    followUp(&context, QtConcurrent::run([] { throw std::runtime_error("failed"); }), [&] { ran = true; });
    bool after = false;
    followUp(&context, QtConcurrent::run([] {}), [&] { after = true; });
    ASSERT_TRUE(waitFor([&] { return after; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}
