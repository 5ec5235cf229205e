// The application's in-process notifications: a name and an optional object of any type, delivered to
// every observer of that name on the posting thread, during the post. A view that has no access to
// another's state (an output card asking the window to rename a device) asks for work this way, and the
// receiver decides what an object of an unexpected type means.
//
// Main thread only, like the views that post and observe.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace router {

class NotificationCenter {
public:
    // Identifies one observer, for removing it.
    using Token = std::uint64_t;
    // Called with the notification's object, or null when it carries none.
    using Observer = std::function<void(const std::any* object)>;

    // The application's one centre.
    static NotificationCenter& defaultCenter();

    Token addObserver(std::string name, Observer observer);
    // Unknown or already removed tokens are ignored.
    void removeObserver(Token token);
    // Calls every observer of `name` that exists when the post begins, in the order they were added.
    void post(std::string name, std::optional<std::any> object = {});

private:
    struct Entry {
        std::string name;
        Observer observer;
    };
    std::map<Token, Entry> observers_;
    Token next_ = 1;
};

} // namespace router
