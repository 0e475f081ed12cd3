#include "Index/IndexProgress.hpp"

namespace qg {

IndexProgress::Reading::~Reading() {
    if (!progress_) return;
    std::lock_guard lock(progress_->mutex_);
    progress_->reading_.erase(id_);
}

IndexProgress::Reading IndexProgress::begin(const std::shared_ptr<IndexProgress>& progress, SourceIssue source) {
    if (!progress) return Reading(nullptr, 0);
    std::lock_guard lock(progress->mutex_);
    const uint64_t id = progress->next_++;
    progress->reading_.emplace(id, std::move(source));
    return Reading(progress, id);
}

std::vector<SourceIssue> IndexProgress::current() const {
    std::lock_guard lock(mutex_);
    std::vector<SourceIssue> out;
    for (const auto& [id, source] : reading_) out.push_back(source);
    return out;
}

}  // namespace qg
