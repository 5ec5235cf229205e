#include <CoreAudio/HostTime.h>

#include <gtest/gtest.h>

namespace {
UInt64 fixedClock() {
    return 42;
}
} // namespace

TEST(HostTime, ReadsTheInstalledClockAndFallsBackToTheSystemClock) {
    const UInt64 before = AudioGetCurrentHostTime();
    EXPECT_GT(before, 0u);
    coreaudio::installUptimeClock(&fixedClock);
    EXPECT_EQ(AudioGetCurrentHostTime(), 42u);
    coreaudio::installUptimeClock(nullptr);
    EXPECT_GE(AudioGetCurrentHostTime(), before);
    EXPECT_EQ(AudioConvertHostTimeToNanos(123), 123u);
}
