// A ticker for tests and benchmarks (the model's tick, the self-test's steps): it ticks whenever the
// test fires it, and, once its owner has started it, also as the program's timer does, so that a
// started model runs as in the program.
#pragma once

#include <TimerTicker.h>

#include <memory>

namespace router::test {

class TestTicker final : public TimerTicker {
public:
    // One tick now, as the timer gives it.
    using Ticker::fire;
};

// A ticker to hand to its owner, and the handle to fire it by, which lives as long as the owner.
inline std::unique_ptr<Ticker> testTicker(TestTicker*& handle) {
    auto ticker = std::make_unique<TestTicker>();
    handle = ticker.get();
    return ticker;
}

} // namespace router::test
