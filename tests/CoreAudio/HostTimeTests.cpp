/*
 * Checks the host-time functions against an uptime clock that tests can replace and a mach
 * timebase that tests can change, so that tick counts, nanoseconds and the reported clock
 * frequency stay consistent with each other.
 */
#include <CoreAudio/HostTime.h>
#include <mach/UptimeClock.h>

#include <gtest/gtest.h>

namespace {

// Returns nanoseconds: at the default 125/3 ns per tick, 1,000,000,000 ns becomes 1,000,000,000 ×
// 3 / 125 = 24,000,000 ticks.
UInt64 fixedClock() {
    return 1'000'000'000; // one second of uptime
}

TEST(HostTime, ReadsTheInstalledClockAndFallsBackToTheSystemClock) {
    const UInt64 before = AudioGetCurrentHostTime();
    EXPECT_GT(before, 0u);
    coreaudio::installUptimeClock(&fixedClock);
    EXPECT_EQ(AudioGetCurrentHostTime(), 24'000'000u);
    coreaudio::installUptimeClock(nullptr);
    EXPECT_GE(AudioGetCurrentHostTime(), before);
}

// One tick is 125 / 3 ns by default; another timebase changes every conversion, and a tick count of
// years converts without overflowing.
TEST(HostTime, ConvertsTicksAtTheTimebase) {
    EXPECT_EQ(AudioGetHostClockFrequency(), 24e6);
    EXPECT_EQ(AudioConvertHostTimeToNanos(24'000'000), 1'000'000'000u);
    EXPECT_EQ(AudioConvertNanosToHostTime(1'000'000'000), 24'000'000u);
    EXPECT_EQ(AudioConvertHostTimeToNanos(1), 41u);
    // One tick is about 41.67 ns: the plain conversion truncates to 41, while ticksToNanosUp
    // rounds up to 42.
    EXPECT_EQ(machtime::ticksToNanosUp(1), 42u);
    const UInt64 tenYears = 24'000'000ull * 86'400 * 3650;
    EXPECT_EQ(AudioConvertHostTimeToNanos(tenYears), 1'000'000'000ull * 86'400 * 3650);

    mach_timebase_info_data_t info{};
    ASSERT_EQ(mach_timebase_info(&info), KERN_SUCCESS);
    EXPECT_EQ(info.numer, 125u);
    EXPECT_EQ(info.denom, 3u);

    ASSERT_TRUE(machtime::setTimebase(1, 1));
    EXPECT_EQ(AudioConvertHostTimeToNanos(123), 123u);
    EXPECT_EQ(AudioGetHostClockFrequency(), 1e9);
    EXPECT_FALSE(machtime::setTimebase(0, 3));
    EXPECT_FALSE(machtime::setTimebase(125, 2'000'000));
    EXPECT_EQ(AudioConvertHostTimeToNanos(123), 123u) << "a refused timebase changes nothing";
    // The timebase outlives this test, so the default is put back for every later conversion.
    ASSERT_TRUE(machtime::setTimebase(machtime::defaultTimebase.numer, machtime::defaultTimebase.denom));
}

} // namespace
