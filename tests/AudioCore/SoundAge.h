// How old the sound an engine test hears is: for a signal whose samples tell when they were captured
// (a ramp, a frame counter), how far each played frame lags behind the one it was made from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mixtest {

// How far each played frame lags behind the frame it was made from, for a signal whose samples tell
// when they were captured: `capturedAt` gives that time in played frames. Quiet frames (at most
// `quiet`) and those within 16 frames of one get -1: where sound starts or stops, the resamplers blend
// a few frames with silence into values that tell no time.
template <typename CapturedAt>
std::vector<double> lagsOf(const std::vector<float>& played, float quiet, CapturedAt capturedAt) {
    constexpr std::ptrdiff_t edge = 16;
    const auto frames = static_cast<std::ptrdiff_t>(played.size());
    auto isQuiet = [&](std::ptrdiff_t k) { return !(played[static_cast<std::size_t>(k)] > quiet); };
    std::vector<std::ptrdiff_t> toQuiet(played.size()); // frames to the nearest quiet one
    for (std::ptrdiff_t k = 0, last = -frames; k < frames; ++k) {
        last = isQuiet(k) ? k : last;
        toQuiet[static_cast<std::size_t>(k)] = k - last;
    }
    for (std::ptrdiff_t k = frames - 1, next = 2 * frames; k >= 0; --k) {
        next = isQuiet(k) ? k : next;
        toQuiet[static_cast<std::size_t>(k)] = std::min(toQuiet[static_cast<std::size_t>(k)], next - k);
    }
    std::vector<double> lags(played.size(), -1.0);
    for (std::size_t k = 0; k < played.size(); ++k) {
        if (toQuiet[k] > edge) {
            lags[k] = static_cast<double>(k) - capturedAt(played[k]);
        }
    }
    return lags;
}

// What the lags of played sound show from frame `from` on, against the largest lag before `liveFrom`
// (live sound): how many frames lag more than `slack` frames behind it, by how much at worst, and how
// many frames of sound there were in all.
struct LateSound {
    double live = 0;
    int64_t old = 0;
    double worst = 0;
    int64_t heard = 0;
};

inline LateSound lateSound(const std::vector<double>& lags, std::size_t liveFrom, std::size_t from,
                           double slack) {
    LateSound late;
    for (std::size_t k = liveFrom; k < std::min(from, lags.size()); ++k) {
        late.live = std::max(late.live, lags[k]);
    }
    for (std::size_t k = from; k < lags.size(); ++k) {
        if (lags[k] < 0) {
            continue;
        }
        late.heard += 1;
        if (lags[k] > late.live + slack) {
            late.old += 1;
            late.worst = std::max(late.worst, lags[k] - late.live);
        }
    }
    return late;
}

} // namespace mixtest
