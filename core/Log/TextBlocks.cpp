#include "Log/TextBlocks.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace qg {

namespace {

constexpr size_t firstBlock = size_t(4) << 10;
constexpr size_t largestBlock = size_t(1) << 20;
// A piece's offset has 24 bits: only shared blocks have pieces past their start.
static_assert(largestBlock <= size_t(1) << 24);

uint32_t checkedSize(std::string_view text) {
    if (text.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("text too long for a piece");
    return uint32_t(text.size());
}

}  // namespace

TextPiece::Block* TextPiece::newBlock(size_t capacity) {
    static_assert(alignof(Block) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    return new (::operator new(sizeof(Block) + capacity)) Block;
}

void TextPiece::release(Block* block) {
    if (!block || block->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    block->~Block();
    ::operator delete(block);
}

TextPiece::TextPiece(Block* block, size_t offset, uint32_t size)
    : block_(block), size_(size), offsetLow_(uint16_t(offset)), offsetHigh_(uint8_t(offset >> 16)) {}

TextPiece::TextPiece(std::string_view text) : size_(checkedSize(text)) {
    if (text.empty()) return;
    block_ = newBlock(text.size());
    std::memcpy(block_->text(), text.data(), text.size());
}

TextPiece::TextPiece(const TextPiece& other) noexcept
    : block_(other.block_), size_(other.size_), offsetLow_(other.offsetLow_), offsetHigh_(other.offsetHigh_) {
    hold(block_);
}

TextPiece::TextPiece(TextPiece&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)), size_(std::exchange(other.size_, 0)), offsetLow_(other.offsetLow_),
      offsetHigh_(other.offsetHigh_) {}

TextPiece& TextPiece::operator=(const TextPiece& other) noexcept {
    hold(other.block_);
    release(block_);
    block_ = other.block_;
    size_ = other.size_;
    offsetLow_ = other.offsetLow_;
    offsetHigh_ = other.offsetHigh_;
    return *this;
}

TextPiece& TextPiece::operator=(TextPiece&& other) noexcept {
    if (this == &other) return *this;
    release(block_);
    block_ = std::exchange(other.block_, nullptr);
    size_ = std::exchange(other.size_, 0);
    offsetLow_ = other.offsetLow_;
    offsetHigh_ = other.offsetHigh_;
    return *this;
}

TextPiece TextBlocks::add(std::string_view text) {
    const auto size = checkedSize(text);
    if (text.empty()) return {};
    if (!block_ || capacity_ - used_ < text.size()) {
        // A text bigger than a block would be stays alone; the block being filled goes on.
        if (text.size() > largestBlock / 4) return TextPiece(text);
        // The new block takes at least the text: a first text longer than the first block
        // (or one longer than the doubled block) would not fit otherwise.
        capacity_ = std::clamp(std::max(capacity_ * 2, text.size()), firstBlock, largestBlock);
        TextPiece::release(block_);
        block_ = TextPiece::newBlock(capacity_);
        used_ = 0;
    }
    const size_t at = used_;
    std::memcpy(block_->text() + at, text.data(), text.size());
    used_ += text.size();
    TextPiece::hold(block_);
    return {block_, at, size};
}

}  // namespace qg
