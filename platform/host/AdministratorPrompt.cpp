/*
 * Answers each authorization request with the stored answer and records its prompt text, under one
 * mutex shared with the setter and the reader.
 */
#include "AdministratorPrompt.h"

namespace host {

foundation::AdministratorAuthority::Answer AdministratorPrompt::authorize(const std::string& prompt) {
    std::lock_guard lock(mutex_);
    shown_.push_back(prompt);
    return answer_;
}

void AdministratorPrompt::setAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

std::vector<std::string> AdministratorPrompt::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

} // namespace host
