#pragma once

#include "app/Shell/Alerts.hpp"
#include "app/Shell/PickerQueue.hpp"

#include <memory>

namespace qg {

// The alerts of the application as they reach the user: a failure that comes while a
// picker is up is shown once the picker is done, since an alert taking the focus would
// cancel it (and the user's link with it). Questions are asked at once: they answer
// something the user is doing.
class AlertsAfterPicker : public Alerts {
  public:
    AlertsAfterPicker(std::unique_ptr<Alerts> shown, PickerQueue& picker)
        : shown_(std::move(shown)), picker_(picker) {}

    void showFailure(const std::string& message, const std::string& detail) override {
        picker_.whenIdle([shown = shown_.get(), message, detail] { shown->showFailure(message, detail); });
    }
    bool confirm(const Question& question) override { return shown_->confirm(question); }
    Answer ask(const Question& question, const std::string& dismiss, const std::string& checkBox) override {
        return shown_->ask(question, dismiss, checkBox);
    }

  private:
    std::unique_ptr<Alerts> shown_;
    PickerQueue& picker_;
};

}  // namespace qg
