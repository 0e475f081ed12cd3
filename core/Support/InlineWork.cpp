#include "Support/InlineWork.hpp"

#include <time.h>

namespace qg {

namespace {

thread_local InlineWork* innermost = nullptr;

std::chrono::nanoseconds threadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

InlineWork::InlineWork(std::chrono::nanoseconds limit)
    : limit_(limit), startedWork_(threadTime()), startedAt_(std::chrono::steady_clock::now()), outer_(innermost) {
    innermost = this;
}

InlineWork::~InlineWork() { innermost = outer_; }

std::chrono::nanoseconds InlineWork::used() const { return threadTime() - startedWork_; }

bool InlineWork::overLimit() {
    const InlineWork* work = innermost;
    if (!work || std::chrono::steady_clock::now() - work->startedAt_ <= work->limit_) return false;
    return work->exceeded();
}

}  // namespace qg
