#pragma once

#include "Index/SourceIssue.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qg {

// The browser databases index builds are reading at this moment, for someone who stops
// waiting for a build: each read is noted while it runs. Shared by the builds of one
// process; every call may come from any thread.
class IndexProgress {
  public:
    // One read in progress; the note goes when it ends.
    class Reading {
      public:
        Reading(std::shared_ptr<IndexProgress> progress, uint64_t id) : progress_(std::move(progress)), id_(id) {}
        Reading(Reading&&) = default;
        Reading& operator=(Reading&&) = delete;
        ~Reading();

      private:
        std::shared_ptr<IndexProgress> progress_;
        uint64_t id_;
    };

    // Notes that `source` (its message: the file being read) is read from now on.
    static Reading begin(const std::shared_ptr<IndexProgress>& progress, SourceIssue source);
    // What is being read now, the longest-running first.
    std::vector<SourceIssue> current() const;

  private:
    mutable std::mutex mutex_;
    uint64_t next_ = 0;
    std::map<uint64_t, SourceIssue> reading_;
};

}  // namespace qg
