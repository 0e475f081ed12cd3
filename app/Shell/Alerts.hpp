#pragma once

#include <string>

namespace qg {

// The modal alerts of user actions: a failure with its detail, and a question whose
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
    // Brings the application to the front and shows the failure until it is dismissed.
    virtual void showFailure(const std::string& message, const std::string& detail);
    // Brings the application to the front and asks; true only for the first button.
    virtual bool confirm(const Question& question);
};

}  // namespace qg
