// Internal: the uptime clock in host ticks, and their length, readable on real-time threads.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>
#include <mach/mach_time.h>

namespace aspl {

inline UInt64 hostClockNow() TOLVI_NONBLOCKING {
    return mach_absolute_time();
}

// Host ticks per second: one tick lasts numer / denom nanoseconds.
inline Float64 hostTicksPerSecond() TOLVI_NONBLOCKING {
    mach_timebase_info_data_t timebase{1, 1};
    mach_timebase_info(&timebase);
    return 1e9 * static_cast<Float64>(timebase.denom) / static_cast<Float64>(timebase.numer);
}

} // namespace aspl
