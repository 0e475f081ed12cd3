#include "Log/ChunkLines.hpp"

namespace qg {

void ChunkLines::feed(std::string_view text, const std::function<void(std::string_view)>& take,
                      const std::function<void()>& tooLong) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view part = text.substr(0, end);
        if (!skipping_) {
            if (current_.size() + part.size() > maxLine_) {
                skipping_ = true;
                current_.clear();
                current_.shrink_to_fit();
                tooLong();
            } else {
                current_.append(part);
            }
        }
        if (end == std::string_view::npos) return;
        if (!skipping_) take(current_);
        current_.clear();
        skipping_ = false;
        text.remove_prefix(end + 1);
    }
}

}  // namespace qg
