#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qg {

// The elements of a JSON array as their own texts, from the array's text given a
// piece at a time; only one element is held at once. The elements themselves are
// checked by whoever parses them. Text that is no array throws std::runtime_error.
class ArrayElements {
  public:
    using Take = std::function<void(std::string_view)>;
    void feed(std::string_view text, const Take& take);
    // The text has ended: throws when the array has not.
    void finish() const;

  private:
    enum class State { before, first, next, value, done };
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    // Takes one character of an element (its strings and nesting); true when it ended the element.
    bool ends(char c);
    State state_ = State::before;
    std::string current_;
    int depth_ = 0;
    bool inString_ = false;
    bool escaped_ = false;
};

}  // namespace qg
