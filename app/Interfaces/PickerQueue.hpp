#pragma once

#include "Routing/PickerRequest.hpp"

#include <functional>
#include <vector>

namespace qg {

// Where undecided links wait for the user: the picker panel takes them one at a
// time. A held queue only keeps them (their log entries stay pending and are offered
// again at the next start).
class PickerQueue {
  public:
    virtual ~PickerQueue() = default;
    virtual void enqueue(const PickerRequest& request) = 0;
    // Runs `then` once no picker is up: now when none is, else after the last one
    // shown has closed. Windows that would take the focus wait for it.
    virtual void whenIdle(std::function<void()> then) { then(); }
    // Whether a request queued here reaches someone who can answer it. Without a
    // screen (Qt's offscreen platform) nobody sees the panel.
    virtual bool canAsk() const { return true; }
};

class HeldPickerQueue : public PickerQueue {
  public:
    void enqueue(const PickerRequest& request) override { held_.push_back(request); }
    bool canAsk() const override { return answerable; }
    const std::vector<PickerRequest>& held() const { return held_; }
    bool answerable = true;

  private:
    std::vector<PickerRequest> held_;
};

}  // namespace qg
