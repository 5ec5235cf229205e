// Host time: the uptime clock in host ticks (mach_absolute_time). One tick is not one nanosecond: on
// the platform's newer processors it lasts 125 / 3 ns, so every interval read from host time goes
// through AudioConvertHostTimeToNanos or AudioGetHostClockFrequency. The simulated host may replace the
// clock with a virtual one (see <mach/UptimeClock.h>).
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

UInt64 AudioGetCurrentHostTime(void) TOLVI_NONBLOCKING;
// Host ticks per second.
Float64 AudioGetHostClockFrequency(void) TOLVI_NONBLOCKING;
UInt64 AudioConvertHostTimeToNanos(UInt64 inHostTime) TOLVI_NONBLOCKING;
UInt64 AudioConvertNanosToHostTime(UInt64 inNanos) TOLVI_NONBLOCKING;

#ifdef __cplusplus
}

namespace coreaudio {

// Nanoseconds of uptime.
using UptimeClock = UInt64 (*)();

// Installs the uptime clock behind host time; null restores the system's monotonic clock. Safe to call
// while other threads read the clock.
void installUptimeClock(UptimeClock clock);

} // namespace coreaudio
#endif
