/*
 * A proportional-integral controller on a stream's fill. ratio() smooths the measured fill, turns
 * its distance from the target into a relative error and adds that error over time. It returns the
 * nominal ratio scaled by a bounded correction. driftPPM() recomputes the same correction from the
 * stored state without advancing it, and reset() clears the history.
 */
#include "DriftController.h"

#include <algorithm>

namespace audiocore {

namespace {
constexpr double kSmoothing = 0.02;
constexpr double kIntegralBound = 20.0;
constexpr double kIntegralGain = 0.0001;
constexpr double kProportionalGain = 0.0005;
} // namespace

DriftController::DriftController(double nominalRatio, double targetFrames, double limit)
    : nominalRatio_(nominalRatio)
    , targetFrames_(targetFrames)
    , limit_(limit) {}

double DriftController::ratio(double fill, double dt) {
    // Exponential smoothing with weight 0.02, seeded by the first measurement; a smoothed fill of
    // 1000 and a new fill of 1500 give 1010.
    const double s = smoothedFill_ ? *smoothedFill_ + (fill - *smoothedFill_) * kSmoothing : fill;
    smoothedFill_ = s;
    // The error is relative: a smoothed fill of 1100 against a target of 1000 gives 0.1.
    const double e = (s - targetFrames_) / targetFrames_;
    // The integral is clamped to ±20, so a long excursion cannot wind it up without bound.
    integral_ = std::clamp(integral_ + dt * e, -kIntegralBound, kIntegralBound);
    // With e at 0.1 and the integral at 2, the sum is 0.0002 + 0.00005 = 0.00025, inside the
    // default 0.003 limit, so the ratio is nominal × 1.00025.
    const double adj = std::clamp(integral_ * kIntegralGain + e * kProportionalGain, -limit_, limit_);
    return nominalRatio_ * (1 + adj);
}

void DriftController::reset() {
    smoothedFill_.reset();
    integral_ = 0.0;
}

double DriftController::driftPPM() const {
    if (!smoothedFill_) {
        return 0.0;
    }
    const double e = (*smoothedFill_ - targetFrames_) / targetFrames_;
    // The same formula as ratio(), scaled to parts per million, so a correction of 0.00025 reads
    // as 250.
    return std::clamp(integral_ * kIntegralGain + e * kProportionalGain, -limit_, limit_) * 1'000'000;
}

} // namespace audiocore
