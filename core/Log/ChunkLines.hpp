#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qg {

// The lines of a text given a piece at a time, each handed over once whole; a line
// longer than `maxLine` is skipped without being held (`tooLong` is told), and a last
// line without its line end is never whole.
class ChunkLines {
  public:
    explicit ChunkLines(size_t maxLine) : maxLine_(maxLine) {}
    void feed(std::string_view text, const std::function<void(std::string_view)>& take,
              const std::function<void()>& tooLong);

  private:
    size_t maxLine_;
    std::string current_;
    bool skipping_ = false;
};

}  // namespace qg
