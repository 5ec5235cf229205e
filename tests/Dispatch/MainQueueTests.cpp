/*
 * Tests the main dispatch queue, which runs nothing until drainMainQueue or runMainQueueUntil is
 * called on the test thread. Delayed work is timed by whatever clock installClock sets, here
 * fakeClock reading the global fakeNow, so a test moves time by hand. The fixture resets the queue
 * before each test. Afterwards it clears the clock, the wakeup hook and the queue, so no pending
 * work or hook leaks into the next test.
 */
#include <Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

uint64_t fakeNow = 1'000'000;
uint64_t fakeClock() {
    return fakeNow;
}

class MainQueue : public ::testing::Test {
protected:
    void SetUp() override { dispatch::resetMainQueue(); }
    void TearDown() override {
        dispatch::installClock(nullptr);
        dispatch::setMainQueueWakeup(nullptr);
        dispatch::resetMainQueue();
    }
};

} // namespace

TEST_F(MainQueue, RunsQueuedWorkInOrderOnlyWhenDrained) {
    std::vector<int> order;
    dispatch_async(dispatch_get_main_queue(), [&] {
        order.push_back(1);
        // Work queued while draining waits for the next drain.
        dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(3); });
    });
    dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    // drainMainQueue returns how many blocks it ran; the block queued during the first drain
    // counts only in the second.
    EXPECT_EQ(dispatch::drainMainQueue(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(dispatch::drainMainQueue(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueue, DelayedWorkRunsOnceItsDeadlineHasPassedInDeadlineOrder) {
    dispatch::installClock(&fakeClock);
    std::vector<int> order;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 300), dispatch_get_main_queue(),
                   [&] { order.push_back(3); });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 100), dispatch_get_main_queue(),
                   [&] { order.push_back(1); });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 100), dispatch_get_main_queue(),
                   [&] { order.push_back(2); });
    // The earliest of the three deadlines is reported.
    EXPECT_EQ(dispatch::nextMainQueueDeadline(), fakeNow + 100);
    // No deadline has passed yet, so nothing runs.
    EXPECT_EQ(dispatch::drainMainQueue(), 0u);
    fakeNow += 200;
    // At +200 both +100 items are due and run in the order queued; the +300 one waits.
    EXPECT_EQ(dispatch::drainMainQueue(), 2u);
    fakeNow += 100;
    dispatch::drainMainQueue();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(dispatch::nextMainQueueDeadline(), std::nullopt);
}

TEST_F(MainQueue, WakeupHookAndPumpServeWorkQueuedFromOtherThreads) {
    std::atomic<int> wakeups{0};
    // The hook fires once per block queued from another thread, so five asyncs give five wakeups.
    dispatch::setMainQueueWakeup([&] { wakeups.fetch_add(1); });
    int ran = 0;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            dispatch_async(dispatch_get_main_queue(), [&] { ++ran; });
    });
    EXPECT_TRUE(dispatch::runMainQueueUntil([&] { return ran == 5; }, std::chrono::seconds(10)));
    worker.join();
    EXPECT_EQ(wakeups.load(), 5);
    // With a predicate that never holds, the pump returns false once the timeout passes.
    EXPECT_FALSE(dispatch::runMainQueueUntil([] { return false; }, std::chrono::milliseconds(2)));
}

TEST_F(MainQueue, ResetDropsPendingWork) {
    int ran = 0;
    dispatch_async(dispatch_get_main_queue(), [&] { ++ran; });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 1), dispatch_get_main_queue(), [&] { ++ran; });
    // The count includes delayed work not yet due, and reset drops both kinds.
    EXPECT_EQ(dispatch::pendingMainQueueWork(), 2u);
    dispatch::resetMainQueue();
    dispatch::drainMainQueue();
    EXPECT_EQ(ran, 0);
}
