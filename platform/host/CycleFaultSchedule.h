// The cycle faults a device's world asks for, in host ticks: which are due by a cycle's time, with the
// repeating ones coming round again.
//
// Threads: not thread-safe; the device uses it under its I/O lock.
#pragma once

#include "DeviceConfig.h"

#include <cstdint>
#include <vector>

namespace host {

class CycleFaultSchedule {
public:
    // Times count from `originTicks`.
    void reset(const std::vector<CycleFaultConfig>& faults, uint64_t originTicks, double ticksPerSecond);
    // The faults due at or before `ticks`, in time order.
    std::vector<CycleFaultConfig> take(uint64_t ticks);
    // Forgets what falls before `ticks` (the device did not run then); repeating faults go on.
    void skipUntil(uint64_t ticks);

private:
    struct Entry {
        CycleFaultConfig fault;
        uint64_t due;
        uint64_t period; // 0: once
        bool done = false;
    };
    std::vector<Entry> entries_;
};

} // namespace host
