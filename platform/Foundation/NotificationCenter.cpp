/*
 * Keeps observers as token-tagged entries in a mutex-guarded list, and a post calls a snapshot of
 * the matching ones. Observer functions are held by shared_ptr, so a snapshot keeps each one alive
 * after its entry is removed. Observation removes its token when it is destroyed or reset.
 */
#include "Foundation/NotificationCenter.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace foundation {

std::optional<std::string> Notification::objectString() const {
    // A null C string counts as no string, as does an object of any other type.
    if (const auto* text = std::any_cast<std::string>(&object))
        return *text;
    if (const auto* text = std::any_cast<const char*>(&object); text && *text)
        return std::string(*text);
    return std::nullopt;
}

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        reset();
        // Taking the other's centre and token leaves it inactive, so its destructor removes
        // nothing.
        center_ = std::exchange(other.center_, nullptr);
        token_ = std::exchange(other.token_, 0);
    }
    return *this;
}

void NotificationCenter::Observation::reset() {
    if (center_)
        center_->removeObserver(token_);
    center_ = nullptr;
    token_ = 0;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string_view name, Observer observer) {
    std::lock_guard lock(mutex_);
    // Tokens start at 1 and only grow, so 0 never names an entry and serves as an empty
    // observation's token.
    const Token token = next_++;
    entries_.push_back({token, std::string(name), std::make_shared<Observer>(std::move(observer))});
    return token;
}

NotificationCenter::Observation NotificationCenter::observe(std::string_view name, Observer observer) {
    return Observation(*this, addObserver(name, std::move(observer)));
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

bool NotificationCenter::isObserving(Token token) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::post(std::string_view name, std::any object) {
    // The observers of this moment, called without the lock: an observer may add or remove observers,
    // or post again.
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> called;
    {
        std::lock_guard lock(mutex_);
        // Observers added while this post runs are not in the snapshot and are first called by a
        // later post.
        for (const Entry& e : entries_)
            if (e.name == name)
                called.emplace_back(e.token, e.observer);
    }
    const Notification notification{std::string(name), std::move(object)};
    for (const auto& [token, observer] : called) {
        // Rechecked under the lock before each call, so an observer removed by an earlier one in
        // this same post is skipped.
        if (isObserving(token))
            (*observer)(notification);
    }
}

} // namespace foundation
