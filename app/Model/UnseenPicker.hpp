#pragma once

#include "app/Interfaces/PickerQueue.hpp"
#include "app/Picker/PickerController.hpp"

#include <memory>

namespace qg {

// The picker as routing reaches it. Where nobody can see it (no screen), an undecided
// link opens as Return in the picker would open it, in the first browser of its order,
// instead of waiting unseen; one with a safety warning still waits, to be offered with
// its warning at the next start with a screen.
class UnseenPicker : public PickerQueue {
  public:
    UnseenPicker(PickerQueue& shown, std::weak_ptr<PickerModel> model) : shown_(shown), model_(std::move(model)) {}

    void enqueue(const PickerRequest& request) override {
        auto model = model_.lock();
        if (shown_.canAsk() || !model || !request.safety.empty() || request.candidates.empty()) {
            shown_.enqueue(request);
            return;
        }
        model->choose(request, Router::Choice{.url = request.url,
                                              .target = request.candidates.front().target,
                                              .activationToken = request.activationToken});
    }
    void whenIdle(std::function<void()> then) override { shown_.whenIdle(std::move(then)); }
    bool canAsk() const override { return shown_.canAsk(); }

  private:
    PickerQueue& shown_;
    std::weak_ptr<PickerModel> model_;
};

}  // namespace qg
