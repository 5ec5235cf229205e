// Closing a process tap while its aggregate device runs on its own real-time I/O thread: the I/O
// procedure must be stopped and gone before the ring is freed. Run under AddressSanitizer and
// ThreadSanitizer, which report any access to freed memory or any unordered one.
#include "TapWorld.h"

#include <ProcessTapInput.h>

#include <chrono>

using namespace audiocore;
using namespace devicetest;

namespace {

class TapCloseRaceTest : public TapTest {
protected:
    void SetUp() override {
        // Short I/O cycles so that a callback is in flight at almost any moment.
        host::World w = tapWorld();
        for (auto& d : w.devices)
            d.bufferFrames = 32;
        startHost(w);
    }
};

TEST_F(TapCloseRaceTest, CloseWhileTheAggregateRunsNeverTouchesAFreedRing) {
    std::vector<float> block(2 * 1024);
    for (int round = 0; round < 30; ++round) {
        ProcessTapInput tap({}, {processes().selfProcessObject()}, round % 3 == 0, "System");
        tap.start();
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::microseconds(200 + 97 * (round % 13));
        while (std::chrono::steady_clock::now() < until)
            tap.read(block.data(), 1024);
        if (round % 2 == 0)
            tap.close();
    }
    EXPECT_EQ(host_->runningIOProcCount(), 0u);
}

} // namespace
