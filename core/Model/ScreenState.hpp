#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace qg {

// Whether the screen is locked. Asking the desktop costs a round trip over the session bus,
// so a context carries the question and the decision that needs the answer asks it: once,
// from the thread that decides, the answer shared by every copy of the context.
class ScreenState {
  public:
    // Not locked.
    ScreenState() = default;
    // Known already.
    explicit ScreenState(bool locked);
    // Asked on first use; `question` must be safe to call from any thread.
    static ScreenState asking(std::function<bool()> question);

    bool isLocked() const;

  private:
    struct Question {
        std::once_flag once;
        std::function<bool()> ask;
        bool answer = false;
    };
    bool known_ = false;
    std::shared_ptr<Question> question_;
};

}  // namespace qg
