#pragma once

#include "app/Interfaces/Alerts.hpp"
#include "app/Interfaces/PickerQueue.hpp"
#include "app/Interfaces/SettingsWindow.hpp"

#include <memory>

namespace qg {

// Windows of ours that come of their own accord (a failure met in the background, the
// settings window asked for by a later launch or a command link) wait while a picker is
// up: taking the focus would cancel the picker, and the user's link with it.

// The alerts as they reach the user: a failure is shown once no picker is up. Questions
// are asked at once: they answer something the user is doing.
class AlertsAfterPicker : public Alerts {
  public:
    AlertsAfterPicker(std::unique_ptr<Alerts> shown, PickerQueue& picker) : shown_(std::move(shown)), picker_(picker) {}

    using Alerts::showFailure;
    void showFailure(const std::string& message, const std::string& detail, std::optional<Offer> offer) override {
        picker_.whenIdle([shown = shown_.get(), message, detail, offer = std::move(offer)] {
            shown->showFailure(message, detail, offer);
        });
    }
    bool confirm(const Question& question) override { return shown_->confirm(question); }
    Answer ask(const Question& question, const std::string& dismiss, const std::string& checkBox) override {
        return shown_->ask(question, dismiss, checkBox);
    }

  private:
    std::unique_ptr<Alerts> shown_;
    PickerQueue& picker_;
};

// The settings window, brought up once no picker is up.
class SettingsWindowAfterPicker : public SettingsWindow {
  public:
    SettingsWindowAfterPicker(std::unique_ptr<SettingsWindow> window, PickerQueue& picker)
        : window_(std::move(window)), picker_(picker) {}
    void show() override {
        picker_.whenIdle([window = window_.get()] { window->show(); });
    }
    void showTab(SettingsTab tab) override {
        picker_.whenIdle([window = window_.get(), tab] { window->showTab(tab); });
    }

  private:
    std::unique_ptr<SettingsWindow> window_;
    PickerQueue& picker_;
};

}  // namespace qg
