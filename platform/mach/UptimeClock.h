// The stand-in's controls of the uptime clock behind mach_absolute_time(): the clock it reads (the
// system's monotonic clock, or the simulated host's virtual one) and the length of a host tick.
// Tests and the simulated host use them; the system's own code only reads the clock.
#pragma once

#include <mach/mach_time.h>

namespace machtime {

// Nanoseconds of uptime.
using UptimeClock = uint64_t (*)();

// Installs the clock that mach_absolute_time() reads; null restores the system's monotonic clock.
// Safe to call while other threads read the clock.
void installUptimeClock(UptimeClock clock);
// Nanoseconds of uptime of the installed clock.
uint64_t uptimeNanos() MACH_TIME_NONBLOCKING;

// The length of one host tick, numer / denom nanoseconds; false (nothing changes) unless both are
// 1 … 1,000,000. Meant to be set while nothing reads the clock, such as before a host starts.
bool setTimebase(uint32_t numer, uint32_t denom);
// 125 / 3 ns, a 24 MHz clock, as on the platform's newer processors.
inline constexpr mach_timebase_info_data_t defaultTimebase{125, 3};
mach_timebase_info_data_t timebase() MACH_TIME_NONBLOCKING;

// Conversions at the current timebase. Ticks to nanoseconds rounds down; nanoseconds to ticks rounds
// down too, and ticksToNanosUp rounds up, for a deadline that must not come before its tick.
uint64_t ticksToNanos(uint64_t ticks) MACH_TIME_NONBLOCKING;
uint64_t ticksToNanosUp(uint64_t ticks) MACH_TIME_NONBLOCKING;
uint64_t nanosToTicks(uint64_t nanos) MACH_TIME_NONBLOCKING;
// Ticks in one second, as a rate (24,000,000 at the default timebase).
double ticksPerSecond() MACH_TIME_NONBLOCKING;

} // namespace machtime
