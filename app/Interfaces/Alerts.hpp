#pragma once

#include <QPointer>

#include <functional>
#include <optional>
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

    // What a failure's alert offers to do instead: a button titled `action` runs `run`.
    struct Offer {
        std::string action;
        std::function<void()> run;
    };

    virtual ~Alerts() = default;
    // Brings the application to the front and shows the failure until it is dismissed;
    // returns at once. Failures that come while one is shown join it in one alert, which
    // keeps the offer of each: its button carries out all of them.
    virtual void showFailure(const std::string& message, const std::string& detail, std::optional<Offer> offer);
    void showFailure(const std::string& message, const std::string& detail) {
        showFailure(message, detail, std::nullopt);
    }
    // Brings the application to the front and asks; true only for the first button.
    virtual bool confirm(const Question& question);
    // Brings the application to the front and asks with the first button, a second one
    // titled `dismiss` and a check box titled `checkBox`.
    virtual Answer ask(const Question& question, const std::string& dismiss, const std::string& checkBox);

  private:
    QPointer<QMessageBox> failureBox_;
    std::vector<std::pair<std::string, std::string>> failures_;  // the ones it shows
    std::vector<Offer> offers_;                                  // of the ones it shows
};

}  // namespace qg
