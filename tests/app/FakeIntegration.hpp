#pragma once

#include "StandIns.hpp"

#include <atomic>

namespace qgtest {

// A desktop that makes QuillGate the default browser when asked, counting the requests.
class FakeIntegration : public StandInIntegration {
  public:
    std::atomic<bool> isDefault{false};
    std::atomic<int> makeDefaultCalls{0};
    std::atomic<int> statusReads{0};
    bool isDefaultBrowser() override {
        ++statusReads;
        return isDefault;
    }
    void makeDefaultBrowser() override {
        ++makeDefaultCalls;
        isDefault = true;
    }
};

}  // namespace qgtest
