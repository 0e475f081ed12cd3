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

    // The answer to a question with a check box ("Don't ask again").
    struct Answer {
        bool accepted = false;  // the first button
        bool checked = false;
    };

    virtual ~Alerts() = default;
    // Brings the application to the front and shows the failure until it is dismissed;
    // returns at once. Failures that come while one is shown join it in one alert.
    virtual void showFailure(const std::string& message, const std::string& detail);
    // Brings the application to the front and asks; true only for the first button.
    virtual bool confirm(const Question& question);
    // Brings the application to the front and asks with the first button, a second one
    // titled `dismiss` and a check box titled `checkBox`.
    virtual Answer ask(const Question& question, const std::string& dismiss, const std::string& checkBox);

  private:
    QPointer<QMessageBox> failureBox_;
    std::vector<std::pair<std::string, std::string>> failures_;  // the ones it shows
};

}  // namespace qg
