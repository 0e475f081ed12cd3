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
    // Shows a notification that stays until the user closes it or it is withdrawn: a
    // problem the user has to act on. A later one under the same `key` takes its place.
    virtual void notifyUntilRead(const std::string& key, const std::string& summary, const std::string& body) {
        (void)key;
        notify(summary, body);
    }
    // Takes back the notification shown under `key`, when there is one.
    virtual void withdraw(const std::string& key) { (void)key; }
};

}  // namespace qg
