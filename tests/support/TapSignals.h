// Checks of what a process tap delivers. A tap hears what the apps really rendered, so its frames are
// the apps' signals shifted by however far the players' clocks ran before the tap started: the checks
// find that shift instead of assuming one. Where the tap's clock differs from the players' (another
// rate), the sound is resampled and is compared by its tones instead.
#pragma once

#include <host/SignalGenerator.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace tapsignals {

// The player's sample time of the first captured frame that is not silent, when the interleaved stereo
// `samples` are silence (the tap started before the player's sound reached it) and then the sum of
// `signals` (as the player's device plays them at `rate`), each sample within `tolerance`; absent
// otherwise. Shifts from 0 to `maxShift` frames are tried.
inline std::optional<int64_t> shiftOf(std::vector<float> samples, std::size_t frames,
                                      const std::vector<host::SignalConfig>& signals, double rate,
                                      int64_t maxShift = 4'000'000, double tolerance = 1e-6) {
    std::size_t silent = 0;
    while (silent < frames && samples[silent * 2] == 0.0f && samples[silent * 2 + 1] == 0.0f)
        ++silent;
    if (silent == frames)
        return signals.empty() ? std::optional<int64_t>(0) : std::nullopt;
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(silent * 2));
    frames -= silent;
    const std::vector<host::SignalGenerator> generators(signals.begin(), signals.end());
    auto expected = [&](int64_t frame, UInt32 channel) {
        double sum = 0;
        for (const auto& g : generators)
            sum += g.sample(channel, frame, rate);
        return sum;
    };
    auto matchesFrom = [&](int64_t shift, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            for (UInt32 c = 0; c < 2; ++c)
                if (std::abs(samples[i * 2 + c] - expected(shift + static_cast<int64_t>(i), c)) > tolerance)
                    return false;
        return true;
    };
    if (frames == 0 || samples.size() < frames * 2)
        return std::nullopt;
    for (int64_t shift = 0; shift <= maxShift; ++shift)
        if (matchesFrom(shift, std::min<std::size_t>(frames, 4)))
            return matchesFrom(shift, frames) ? std::optional<int64_t>(shift) : std::nullopt;
    return std::nullopt;
}

// A least-squares fit of sines of the given frequencies (and a constant) to one channel of interleaved
// stereo frames at `rate`: the amplitude found for each frequency and the RMS of what no frequency
// explains.
struct ToneFit {
    std::vector<double> amplitudes;
    double residual = 0;
};

inline ToneFit fitTones(const std::vector<float>& samples, std::size_t frames, UInt32 channel,
                        const std::vector<double>& frequencies, double rate) {
    // Basis: cos and sin of each frequency, then 1. Normal equations, solved by Gaussian elimination.
    const std::size_t n = frequencies.size() * 2 + 1;
    auto basis = [&](std::size_t k, std::size_t i) {
        if (k == n - 1)
            return 1.0;
        const double phase = 2 * M_PI * frequencies[k / 2] * static_cast<double>(i) / rate;
        return k % 2 == 0 ? std::cos(phase) : std::sin(phase);
    };
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    for (std::size_t i = 0; i < frames; ++i) {
        const double y = samples[i * 2 + channel];
        for (std::size_t r = 0; r < n; ++r) {
            const double br = basis(r, i);
            for (std::size_t c = 0; c < n; ++c)
                a[r][c] += br * basis(c, i);
            a[r][n] += br * y;
        }
    }
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                pivot = r;
        std::swap(a[col], a[pivot]);
        for (std::size_t r = 0; r < n; ++r) {
            if (r == col || a[col][col] == 0)
                continue;
            const double f = a[r][col] / a[col][col];
            for (std::size_t c = col; c <= n; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    std::vector<double> x(n);
    for (std::size_t k = 0; k < n; ++k)
        x[k] = a[k][k] == 0 ? 0 : a[k][n] / a[k][k];
    ToneFit fit;
    for (std::size_t f = 0; f < frequencies.size(); ++f)
        fit.amplitudes.push_back(std::hypot(x[f * 2], x[f * 2 + 1]));
    double sum = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        double model = 0;
        for (std::size_t k = 0; k < n; ++k)
            model += x[k] * basis(k, i);
        const double e = samples[i * 2 + channel] - model;
        sum += e * e;
    }
    fit.residual = frames ? std::sqrt(sum / static_cast<double>(frames)) : 0;
    return fit;
}

} // namespace tapsignals
