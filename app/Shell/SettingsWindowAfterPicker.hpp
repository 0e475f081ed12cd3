#pragma once

#include "app/Shell/PickerQueue.hpp"
#include "app/Shell/SettingsWindow.hpp"

#include <memory>

namespace qg {

// The settings window, brought up once no picker is up: asked for while one is (by a
// later launch, a command link), it would take the focus and cancel the picker.
class SettingsWindowAfterPicker : public SettingsWindow {
  public:
    SettingsWindowAfterPicker(std::unique_ptr<SettingsWindow> window, PickerQueue& picker)
        : window_(std::move(window)), picker_(picker) {}
    void show() override {
        picker_.whenIdle([window = window_.get()] { window->show(); });
    }

  private:
    std::unique_ptr<SettingsWindow> window_;
    PickerQueue& picker_;
};

}  // namespace qg
