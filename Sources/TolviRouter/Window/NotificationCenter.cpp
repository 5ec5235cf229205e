#include "NotificationCenter.h"

#include <vector>

namespace router {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer) {
    const Token token = next_++;
    observers_.emplace(token, Entry{std::move(name), std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    observers_.erase(token);
}

void NotificationCenter::post(std::string name, std::optional<std::any> object) {
    // An observer may add or remove observers (a sheet that closes, a window that goes away), so the
    // ones to call are chosen first; one removed during the post is not called after its removal.
    std::vector<Token> due;
    for (const auto& [token, entry] : observers_)
        if (entry.name == name)
            due.push_back(token);
    const std::any* carried = object ? &*object : nullptr;
    for (const Token token : due) {
        const auto found = observers_.find(token);
        if (found == observers_.end())
            continue;
        const Observer observer = found->second.observer; // survives its own removal during the call
        observer(carried);
    }
}

} // namespace router
