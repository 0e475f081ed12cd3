#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qg {

// A piece of text that cannot change, shared without a copy: either in a block of its
// own or in a block it shares with the pieces taken together with it (TextBlocks). A
// block lives as long as any of its pieces. A piece takes 15 bytes (the block, the
// text's place in it), so that a type derived from it has a byte of room at its end.
class TextPiece {
  public:
    TextPiece() = default;
    // A copy of the text in a block of its own.
    explicit TextPiece(std::string_view text);
    TextPiece(const TextPiece& other) noexcept;
    TextPiece(TextPiece&& other) noexcept;
    TextPiece& operator=(const TextPiece& other) noexcept;
    TextPiece& operator=(TextPiece&& other) noexcept;
    ~TextPiece() { release(block_); }

    std::string_view view() const {
        if (!block_) return {};
        return {block_->text() + (size_t(offsetHigh_) << 16 | offsetLow_), size_};
    }
    size_t size() const { return size_; }

  private:
    friend class TextBlocks;
    // A block's header: how many pieces (and TextBlocks) hold it; its text follows.
    struct Block {
        std::atomic<size_t> holders{1};
        char* text() { return reinterpret_cast<char*>(this + 1); }
    };
    static Block* newBlock(size_t capacity);
    static void hold(Block* block) {
        if (block) block->holders.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Block* block);
    // Takes over one hold of `block`.
    TextPiece(Block* block, size_t offset, uint32_t size);

    Block* block_ = nullptr;
    uint32_t size_ = 0;
    // The text's offset in its block, below 16 MB.
    uint16_t offsetLow_ = 0;
    uint8_t offsetHigh_ = 0;
};

// Copies many texts into a few large blocks, one allocation for many pieces: blocks grow
// from a few kilobytes to a megabyte, so a small log holds little more than its text.
// A text too long for a block gets one of its own.
class TextBlocks {
  public:
    TextBlocks() = default;
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;
    ~TextBlocks() { TextPiece::release(block_); }

    TextPiece add(std::string_view text);

  private:
    TextPiece::Block* block_ = nullptr;
    size_t capacity_ = 0;
    size_t used_ = 0;
};

}  // namespace qg
