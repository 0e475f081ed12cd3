#include "Log/ArrayElements.hpp"

#include <stdexcept>

namespace qg {

void ArrayElements::feed(std::string_view text, const Take& take) {
    size_t start = 0;  // of the part of the current element in `text`
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (state_) {
        case State::before:
            if (isSpace(c)) continue;
            if (c != '[') throw std::runtime_error("expected an array of entries");
            state_ = State::first;
            continue;
        case State::first:
        case State::next:
            if (isSpace(c)) continue;
            if (c == ']' && state_ == State::first) {
                state_ = State::done;
                continue;
            }
            state_ = State::value;
            start = i;
            break;
        case State::value: break;
        case State::done:
            if (!isSpace(c)) throw std::runtime_error("unexpected text after the entries");
            continue;
        }
        if (!ends(c)) continue;
        current_.append(text.substr(start, i - start));
        take(current_);
        current_.clear();
        state_ = c == ',' ? State::next : State::done;
    }
    if (state_ == State::value) current_.append(text.substr(start));
}

bool ArrayElements::ends(char c) {
    if (inString_) {
        if (escaped_)
            escaped_ = false;
        else if (c == '\\')
            escaped_ = true;
        else if (c == '"')
            inString_ = false;
        return false;
    }
    if (c == '"') {
        inString_ = true;
    } else if (c == '{' || c == '[') {
        ++depth_;
    } else if ((c == '}' || c == ']') && depth_ > 0) {
        --depth_;
    } else if (depth_ == 0 && (c == ',' || c == ']')) {
        return true;
    }
    return false;
}

void ArrayElements::finish() const {
    if (state_ != State::done) throw std::runtime_error("the file ends before its entries do");
}

}  // namespace qg
