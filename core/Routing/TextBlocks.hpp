#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qg {

// A piece of text that cannot change, shared without a copy: either in a block of its
// own or in a block it shares with the pieces taken together with it (TextBlocks). A
// block lives as long as any of its pieces.
class TextPiece {
  public:
    TextPiece() = default;
    // A copy of the text in a block of its own.
    explicit TextPiece(std::string_view text);

    std::string_view view() const { return {data_.get(), size_}; }
    size_t size() const { return size_; }

  private:
    friend class TextBlocks;
    TextPiece(std::shared_ptr<const char> data, uint32_t size) : data_(std::move(data)), size_(size) {}

    std::shared_ptr<const char> data_;
    uint32_t size_ = 0;
};

// Copies many texts into a few large blocks, one allocation for many pieces: blocks grow
// from a few kilobytes to a megabyte, so a small log holds little more than its text.
// A text too long for a block gets one of its own.
class TextBlocks {
  public:
    TextPiece add(std::string_view text);

  private:
    std::shared_ptr<char[]> block_;
    size_t capacity_ = 0;
    size_t used_ = 0;
};

}  // namespace qg
