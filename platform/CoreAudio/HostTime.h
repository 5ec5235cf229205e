// The uptime clock. On this platform one host tick is one nanosecond. The simulated host may replace
// the clock with a virtual one, so everything that paces itself by the uptime clock reads it here.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

UInt64 AudioGetCurrentHostTime(void);
UInt64 AudioConvertHostTimeToNanos(UInt64 inHostTime);
UInt64 AudioConvertNanosToHostTime(UInt64 inNanos);

#ifdef __cplusplus
}

namespace coreaudio {

using UptimeClock = UInt64 (*)();

// Installs the clock that AudioGetCurrentHostTime() reads; null restores the system's monotonic clock.
// Safe to call while other threads read the clock.
void installUptimeClock(UptimeClock clock);

} // namespace coreaudio
#endif
