#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <unistd.h>

#include <chrono>
#include <functional>

namespace qgtest {

// Runs the event loop until `done` holds or the time is up; returns `done()`.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = patience) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(1000);
    }
    return true;
}

}  // namespace qgtest
