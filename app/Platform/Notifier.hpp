#pragma once

#include <string>

namespace qg {

// Desktop notifications: a short message that reaches the user when no window is
// open and no terminal is watching (load errors of our files, a file set aside).
class Notifier {
  public:
    virtual ~Notifier() = default;
    // Shows one notification; returns at once. Texts arrive localised and plain.
    virtual void notify(const std::string& summary, const std::string& body) = 0;
};

}  // namespace qg
