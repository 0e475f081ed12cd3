#pragma once

#include "Routing/Router.hpp"
#include "app/Picker/PickerController.hpp"

#include <memory>

namespace qgtest {

// The picker's outcomes carried out at once by a router, without the application:
// a choice is remembered, launched and logged there, a dismissal logged as cancelled.
// Settings changes are kept and pushed into the router.
class RouterPickerModel : public qg::PickerModel {
  public:
    RouterPickerModel(std::shared_ptr<qg::Router> router, qg::PickerEnvironment environment)
        : router_(std::move(router)), environment_(std::move(environment)) {}

    qg::AppSettings settings() const override { return environment_.settings; }
    void updateSettings(const std::function<void(qg::AppSettings&)>& change) override {
        change(environment_.settings);
        router_->setSettings(environment_.settings);
    }
    qg::PickerEnvironment pickerEnvironment() const override { return environment_; }
    void choose(const qg::PickerRequest& request, const qg::Router::Choice& choice) override {
        qg::Router::Choice made = choice;
        made.now = environment_.clock();
        made.calendar = environment_.calendar;
        try {
            router_->choose(request.id, made);
        } catch (const std::exception&) {
            ++failures;
        }
    }
    void chooseWindow(const qg::PickerRequest& request, const qg::URL& url,
                      const qg::OpenWindows::Entry& entry) override {
        windowChoices.push_back({request.id, url.absoluteString(), entry.id()});
    }
    void cancel(const qg::PickerRequest& request, const std::optional<std::string>& note) override {
        router_->cancel(request.id, note);
    }

    struct WindowChoice {
        qg::UUID request;
        std::string url;
        std::string window;
    };
    std::vector<WindowChoice> windowChoices;
    int failures = 0;

  private:
    std::shared_ptr<qg::Router> router_;
    qg::PickerEnvironment environment_;
};

}  // namespace qgtest
