#include "Routing/TextBlocks.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace qg {

namespace {

constexpr size_t firstBlock = size_t(4) << 10;
constexpr size_t largestBlock = size_t(1) << 20;

uint32_t checkedSize(std::string_view text) {
    if (text.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("text too long for a piece");
    return uint32_t(text.size());
}

}  // namespace

TextPiece::TextPiece(std::string_view text) : size_(checkedSize(text)) {
    if (text.empty()) return;
    auto block = std::make_shared<char[]>(text.size());
    std::memcpy(block.get(), text.data(), text.size());
    data_ = std::shared_ptr<const char>(block, block.get());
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
        block_ = std::make_shared_for_overwrite<char[]>(capacity_);
        used_ = 0;
    }
    char* at = block_.get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    // Shares the block's ownership, points at the piece.
    return {std::shared_ptr<const char>(block_, at), size};
}

}  // namespace qg
