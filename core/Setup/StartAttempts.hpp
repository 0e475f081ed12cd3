#pragma once

#include <cstddef>
#include <filesystem>

namespace qg {

// Counts the instance's starts that ended before they were through, in a small file
// of the data folder, so that a start can tell that the ones before it crashed (a
// document of ours that brings every start down) and leave that document unread once.
// A folder that cannot be written counts nothing: every start is a first one.
class StartAttempts {
  public:
    // After this many unfinished starts in a row, the next one goes without the rules.
    static constexpr size_t crashesBeforeRulesAreLeftOut = 2;

    explicit StartAttempts(std::filesystem::path file) : file_(std::move(file)) {}

    // Notes that a start begins; returns how many starts right before it did not finish.
    size_t begin();
    // The start is through: the next one begins from nothing.
    void finished();

  private:
    std::filesystem::path file_;
};

}  // namespace qg
