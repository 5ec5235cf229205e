// The Foundation stand-in's notification centre: in-process notifications by name. A part of the program
// that has no hold on another asks it for something by posting a notification by name, with an optional
// object of any type (a std::string, a C string, or anything else). Observers are called on the posting
// thread, during the post, in the order they were added. Thread-safe; no Qt.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

struct Notification {
    std::string name;
    std::any object; // empty when the poster gave none

    // The object when it is a string (a std::string or a C string), else none.
    std::optional<std::string> objectString() const;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = uint64_t;

    // Ends an observation when it goes away (or is reset).
    class Observation {
    public:
        Observation() = default;
        Observation(NotificationCenter& center, Token token)
            : center_(&center)
            , token_(token) {}
        Observation(Observation&& other) noexcept { *this = std::move(other); }
        Observation& operator=(Observation&& other) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        ~Observation() { reset(); }
        void reset();
        bool active() const { return center_ != nullptr; }

    private:
        NotificationCenter* center_ = nullptr;
        Token token_ = 0;
    };

    // The application's centre.
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls `observer` for every notification named `name` posted from now on.
    Token addObserver(std::string_view name, Observer observer);
    // The same, ended when the returned observation goes away.
    [[nodiscard]] Observation observe(std::string_view name, Observer observer);
    // No further calls; an observer removed while a post runs is not called by it any more.
    void removeObserver(Token token);

    void post(std::string_view name, std::any object = {});

private:
    struct Entry {
        Token token;
        std::string name;
        std::shared_ptr<Observer> observer;
    };

    bool isObserving(Token token) const;

    mutable std::mutex mutex_; // guards entries_ and next_; never held while an observer runs
    std::vector<Entry> entries_;
    Token next_ = 1;
};

} // namespace foundation
