#pragma once

#include <chrono>

namespace qg {

// A limit on the processor time of work done on the caller's own thread (a decision
// stage the pipeline runs inline). Such work cannot be left behind as a worker's can:
// a long loop in it asks `InlineWork::overLimit()` every few steps and stops early.
// Limits nest; the innermost one of the thread applies.
class InlineWork {
  public:
    // Starts counting the current thread's processor time.
    explicit InlineWork(std::chrono::nanoseconds limit);
    ~InlineWork();
    InlineWork(const InlineWork&) = delete;
    InlineWork& operator=(const InlineWork&) = delete;

    // The processor time the thread used since the start.
    std::chrono::nanoseconds used() const;
    bool exceeded() const { return used() > limit_; }

    // Whether the thread's innermost limit is used up; false outside every limit. Cheap
    // enough for a loop: the processor clock is read only once the limit has passed on
    // the wall clock, since a thread never works longer than it has existed.
    static bool overLimit();

  private:
    std::chrono::nanoseconds limit_;
    std::chrono::nanoseconds startedWork_;
    std::chrono::steady_clock::time_point startedAt_;
    InlineWork* outer_;
};

}  // namespace qg
