/*
 * Turns the world's fault times in seconds into absolute due ticks, then hands out faults as
 * cycles reach them. reset() must come before take() and skipUntil(). take() returns every due
 * occurrence, including several of one repeating fault, while skipUntil() moves past ticks the
 * device did not run.
 */
#include "CycleFaultSchedule.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace host {

void CycleFaultSchedule::reset(const std::vector<CycleFaultConfig>& faults, uint64_t originTicks,
                               double ticksPerSecond) {
    entries_.clear();
    for (const auto& f : faults)
        entries_.push_back({f, originTicks + static_cast<uint64_t>(std::llround(f.at * ticksPerSecond)),
                            static_cast<uint64_t>(std::llround(f.every * ticksPerSecond))});
}

std::vector<CycleFaultConfig> CycleFaultSchedule::take(uint64_t ticks) {
    // Faults due at the same tick keep the world's order.
    struct Due {
        uint64_t at;
        std::size_t order;
        CycleFaultConfig fault;
    };
    std::vector<Due> due;
    for (auto& e : entries_) {
        // A repeating fault several periods behind yields one copy per period it fell behind.
        while (!e.done && e.due <= ticks) {
            // The order field is the insertion index, so faults with equal ticks keep the order of
            // their entries.
            due.push_back({e.due, due.size(), e.fault});
            if (e.period == 0)
                e.done = true;
            else
                e.due += e.period;
        }
    }
    std::sort(due.begin(), due.end(),
              [](const Due& a, const Due& b) { return std::tie(a.at, a.order) < std::tie(b.at, b.order); });
    std::vector<CycleFaultConfig> out;
    for (const Due& d : due)
        out.push_back(d.fault);
    return out;
}

void CycleFaultSchedule::skipUntil(uint64_t ticks) {
    for (auto& e : entries_) {
        if (e.done || e.due >= ticks)
            continue;
        if (e.period == 0)
            e.done = true;
        else
            e.due += (ticks - e.due + e.period - 1) / e.period * e.period;
    }
}

} // namespace host
