#pragma once

#include <cstddef>
#include <string_view>

namespace qg::Json {

// Walks the arrays and objects of a JSON text in the order they open, without building
// anything and without recursion, so that a text nested far too deep for a reader can
// still be looked at: where the nesting lies and on which line.
class Outline {
  public:
    // Where an array or object opens.
    struct Opening {
        bool object = false;
        // The member name it is the value of, as written between the quotes (escapes
        // not decoded); empty for a list element and for the top.
        std::string_view key;
        // Its position in the list that holds it, from 0; 0 for an object member.
        size_t index = 0;
        size_t line = 1;  // from 1
    };
    virtual ~Outline() = default;
    // An array or object opens; false stops the walk.
    virtual bool open(const Opening& opening) = 0;
    // The one that opened last and is still open closes.
    virtual void close() = 0;

    // Walks `text`. The text is not checked: read it as JSON first.
    void walk(std::string_view text);
};

// Where a byte of a text lies: its line and column, both from 1.
struct Place {
    size_t line = 1;
    size_t column = 1;
};
// The place of the byte at `offset` (from 0); past the end, of the end.
Place placeOf(std::string_view text, size_t offset);

}  // namespace qg::Json
