// The simulated uptime clock. While active it replaces the system clock for AudioGetCurrentHostTime()
// and for dispatch deadlines, and only advances when the host is told to advance it.
#pragma once

#include <cstdint>

namespace host {

class VirtualClock {
public:
    // Installs the virtual clock, starting at `startNanos`.
    static void activate(uint64_t startNanos);
    // Restores the system clock.
    static void deactivate();
    static bool isActive();
    static uint64_t now();
    // Moves the clock forward to `nanos`; earlier values are ignored (time never runs backwards).
    static void advanceTo(uint64_t nanos);
};

} // namespace host
