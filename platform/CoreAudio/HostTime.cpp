/*
 * Answers the host-time calls from the machtime uptime clock, so a clock installed through
 * installUptimeClock changes every reading, frequency and conversion.
 */
#include <CoreAudio/HostTime.h>

#include <mach/UptimeClock.h>

extern "C" UInt64 AudioGetCurrentHostTime(void) TOLVI_NONBLOCKING {
    return mach_absolute_time();
}

extern "C" Float64 AudioGetHostClockFrequency(void) TOLVI_NONBLOCKING {
    return machtime::ticksPerSecond();
}

extern "C" UInt64 AudioConvertHostTimeToNanos(UInt64 inHostTime) TOLVI_NONBLOCKING {
    return machtime::ticksToNanos(inHostTime);
}

extern "C" UInt64 AudioConvertNanosToHostTime(UInt64 inNanos) TOLVI_NONBLOCKING {
    return machtime::nanosToTicks(inNanos);
}

namespace coreaudio {

// Replaces the clock for the whole process.
void installUptimeClock(UptimeClock clock) {
    machtime::installUptimeClock(clock);
}

} // namespace coreaudio
