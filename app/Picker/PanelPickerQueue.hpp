/*
 * Adapts the PickerQueue interface to a PickerController it owns, handing over the weakly held
 * model with each request, so that queued links do not keep the model alive.
 */
#pragma once

#include "app/Interfaces/PickerQueue.hpp"
#include "app/Picker/PickerController.hpp"

#include "app/Platform/DesktopPlatform.hpp"

#include <memory>

namespace qg {

// Undecided links shown one at a time in the floating picker panel.
class PanelPickerQueue : public PickerQueue {
  public:
    explicit PanelPickerQueue(std::weak_ptr<PickerModel> model) : model_(std::move(model)) {}
    // The controller starts without a model and keeps the one passed last, so it comes with every
    // request.
    void enqueue(const PickerRequest& request) override { controller_.enqueue(request, model_); }
    void whenIdle(std::function<void()> then) override { controller_.whenIdle(std::move(then)); }
    bool canAsk() const override { return DesktopPlatform::current().showsWindows(); }
    PickerController& controller() { return controller_; }

  private:
    std::weak_ptr<PickerModel> model_;
    PickerController controller_;
};

}  // namespace qg
