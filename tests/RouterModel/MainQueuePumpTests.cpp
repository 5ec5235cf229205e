// The main dispatch queue, serviced by the Qt event loop: work from other threads runs on the main
// thread within one pass of the loop, delayed work when it is due and not before, without polling.
#include "MainQueuePump.h"

#include <Dispatch/Dispatch.h>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// SetUp clears the main queue before installing the pump, then runs one pass so the pump's first
// wake-up is used up and each test starts with an idle loop.
class MainQueuePumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::resetMainQueue();
        router::MainQueuePump::install();
        QCoreApplication::processEvents(); // the pump's first wake-up
    }
    // Removing the clock lets later tests use real time again.
    void TearDown() override {
        dispatch::installClock(nullptr);
        dispatch::resetMainQueue();
    }
};

// Four threads queue 50 blocks each, 200 in all; ranOn needs no lock because the blocks run only
// inside processEvents on the main thread.
TEST_F(MainQueuePumpTest, WorkFromAnyThreadRunsOnTheMainThreadWithinOnePassOfTheLoop) {
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                dispatch_async(dispatch_get_main_queue(),
                               [&] { ranOn.push_back(std::this_thread::get_id()); });
        });
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(ranOn.empty()) << "nothing runs before the loop does";
    QCoreApplication::processEvents();
    ASSERT_EQ(ranOn.size(), 200u);
    for (auto id : ranOn)
        EXPECT_EQ(id, mainThread);
    EXPECT_EQ(dispatch::pendingMainQueueWork(), 0u);
}

// The inner block is queued while the outer one runs, so the test gives it a second pass.
TEST_F(MainQueuePumpTest, WorkQueuedByABlockRunsOnTheNextPass) {
    int second = 0;
    dispatch_async(dispatch_get_main_queue(),
                   [&] { dispatch_async(dispatch_get_main_queue(), [&] { ++second; }); });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(second, 1);
}

// Blocks are queued out of deadline order (120, 40, 80 ms) and must run as tags 1, 2, 3; lateness
// records how early a block ran, zero when on or after its deadline.
TEST_F(MainQueuePumpTest, DelayedWorkRunsWhenItIsDueInTheOrderOfItsDeadlines) {
    std::vector<int> order;
    std::vector<dispatch_time_t> lateness;
    const auto after = [&](int ms, int tag) {
        const dispatch_time_t due = dispatch_time(DISPATCH_TIME_NOW, int64_t{ms} * 1'000'000);
        dispatch_after(due, dispatch_get_main_queue(), [&, due, tag] {
            order.push_back(tag);
            lateness.push_back(dispatch::now() >= due ? 0 : due - dispatch::now());
        });
    };
    after(120, 3);
    after(40, 1);
    after(80, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 5000));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(lateness, (std::vector<dispatch_time_t>{0, 0, 0})) << "no block may run before its deadline";
}

// The virtual clock starts at one second in nanoseconds.
std::atomic<uint64_t> virtualNow{1'000'000'000};

// The deadline is read from the virtual clock, 1,000,000,000 + 200,000,000; the 300 ms real wait
// leaves the clock there, and only adding 200,000,000 makes the block due.
TEST_F(MainQueuePumpTest, UnderAVirtualClockDelayedWorkWaitsForTheClock) {
    dispatch::installClock([] { return virtualNow.load(); });
    bool ran = false;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 200'000'000), dispatch_get_main_queue(),
                   [&] { ran = true; });
    QTest::qWait(300); // real time passes, the clock does not
    EXPECT_FALSE(ran);
    virtualNow += 200'000'000;
    // Calls service directly so the now-due block runs without waiting for the loop.
    router::MainQueuePump::install().service();
    EXPECT_TRUE(ran);
}

} // namespace
