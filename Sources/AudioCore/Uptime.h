// The uptime clock in nanoseconds. Host time counts ticks, which are not nanoseconds (125 / 3 ns on the
// platform's newer processors), so the engine reads every interval through this conversion.
#pragma once

#include <CoreAudio/HostTime.h>

#include <cstdint>

namespace audiocore {

inline uint64_t uptimeNanos() {
    return AudioConvertHostTimeToNanos(AudioGetCurrentHostTime());
}

} // namespace audiocore
