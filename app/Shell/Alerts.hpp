#pragma once

#include <QPointer>

#include <string>
#include <utility>
#include <vector>

class QMessageBox;

namespace qg {

// The alerts of user actions: a failure with its detail, and a modal question whose
// first button carries the action out. Every text arrives localised.
class Alerts {
  public:
    struct Question {
        std::string message;
        std::string informative;
        std::string action;  // the first button
        bool destructive = false;
        bool warning = false;
    };

    virtual ~Alerts() = default;
    // Brings the application to the front and shows the failure until it is dismissed;
    // returns at once. Failures that come while one is shown join it in one alert.
    virtual void showFailure(const std::string& message, const std::string& detail);
    // Brings the application to the front and asks; true only for the first button.
    virtual bool confirm(const Question& question);

  private:
    QPointer<QMessageBox> failureBox_;
    std::vector<std::pair<std::string, std::string>> failures_;  // the ones it shows
};

}  // namespace qg
