// What the routing model's benchmarks share: the main thread's CPU clock, and the large patch they
// store and restore, 16 device sources into 16 device outputs with every cable.
#pragma once

#include "SavedPatch.h"

#include <ctime>
#include <string>
#include <vector>

namespace benchpatch {

inline constexpr int kDevices = 16;

// CPU seconds of the calling thread.
inline double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Sources "in-0" to "in-15" (source i at -i dB, the first at `firstGainDB`) into outputs "out-0" to
// "out-15", each output feeding an app, every source cabled to every output.
inline router::SavedPatch bigPatch(double firstGainDB = 0) {
    router::SavedPatch p;
    for (int i = 0; i < kDevices; ++i)
        p.sources.push_back({audiocore::MixSourceKind::device, "in-" + std::to_string(i), std::nullopt, false,
                             "Input " + std::to_string(i), i == 0 ? firstGainDB : -1.0 * i, false, i,
                             std::vector<int64_t>{0, 1}});
    for (int i = 0; i < kDevices; ++i)
        p.outputs.push_back({audiocore::MixOutputKind::device, "out-" + std::to_string(i),
                             "Output " + std::to_string(i), -0.5 * i, false,
                             std::vector<std::string>{"com.bench.app-" + std::to_string(i)}, std::nullopt});
    for (int64_t o = 0; o < kDevices; ++o)
        for (int64_t s = 0; s < kDevices; ++s)
            p.cables.push_back({s, o});
    return p;
}

} // namespace benchpatch
