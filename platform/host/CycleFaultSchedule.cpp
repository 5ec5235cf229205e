#include "CycleFaultSchedule.h"

#include <algorithm>
#include <cmath>

namespace host {

void CycleFaultSchedule::reset(const std::vector<CycleFaultConfig>& faults, uint64_t originTicks,
                               double ticksPerSecond) {
    entries_.clear();
    for (const auto& f : faults)
        entries_.push_back({f, originTicks + static_cast<uint64_t>(std::llround(f.at * ticksPerSecond)),
                            static_cast<uint64_t>(std::llround(f.every * ticksPerSecond))});
}

std::vector<CycleFaultConfig> CycleFaultSchedule::take(uint64_t ticks) {
    std::vector<std::pair<uint64_t, CycleFaultConfig>> due;
    for (auto& e : entries_) {
        while (!e.done && e.due <= ticks) {
            due.emplace_back(e.due, e.fault);
            if (e.period == 0)
                e.done = true;
            else
                e.due += e.period;
        }
    }
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CycleFaultConfig> out;
    for (auto& [at, fault] : due)
        out.push_back(fault);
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
