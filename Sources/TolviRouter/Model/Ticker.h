// What gives the model its tick: the program's is a precise timer (TimerTicker); whoever makes a model
// may give another, which then decides when the model ticks.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace router {

class Ticker {
public:
    using Action = std::function<void()>;

    virtual ~Ticker() = default;

    // What every tick runs; given once, by the model that owns the ticker, before it starts.
    void setAction(Action action) { action_ = std::move(action); }
    // Ticks every `interval` from now on, until stopped.
    virtual void start(std::chrono::milliseconds interval) = 0;
    // A new interval, counted from now; a ticker that is not running stays so.
    virtual void setInterval(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;

protected:
    // One tick: runs the action, if there is one.
    void fire() const {
        if (action_)
            action_();
    }

private:
    Action action_;
};

} // namespace router
