#pragma once

#include <chrono>
#include <string>

namespace qg {

// What one stage said and how long it took.
struct TraceEntry {
    std::string stage;
    std::string summary;
    std::chrono::nanoseconds duration{0};
    bool timedOut = false;  // the stage gave no answer within its limit

    // "[stage] summary (12.3 ms)", always with a decimal point.
    std::string line() const;
    // "12.3": milliseconds with one decimal and a point, whatever the locale.
    static std::string milliseconds(std::chrono::nanoseconds duration);

    bool operator==(const TraceEntry&) const = default;
};

}  // namespace qg
