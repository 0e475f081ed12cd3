#include "Model/ScreenState.hpp"

#include <utility>

namespace qg {

ScreenState::ScreenState(bool locked) : known_(locked) {}

ScreenState ScreenState::asking(std::function<bool()> question) {
    ScreenState state;
    if (!question) return state;
    state.question_ = std::make_shared<Question>();
    state.question_->ask = std::move(question);
    return state;
}

bool ScreenState::isLocked() const {
    if (!question_) return known_;
    std::call_once(question_->once, [&] { question_->answer = question_->ask(); });
    return question_->answer;
}

}  // namespace qg
