// Steers a resampler's ratio so that the audio waiting in a stream stays near its target fill although
// the two clocks never run at exactly their nominal proportion. A small value type: the engine copies
// it, advances the copy and stores it back. Used only by the mixer thread under the engine lock.
#pragma once

#include <optional>

namespace audiocore {

class DriftController {
public:
    // nominalRatio: the ratio at which the clocks would agree; targetFrames: the fill steered toward, in
    // frames of the measured stream; limit: the largest relative correction either way.
    DriftController(double nominalRatio, double targetFrames, double limit = 0.003);

    // The next resampling ratio for a measured fill (in the stream's frames), dt seconds after the
    // previous measurement. Advances the smoothed fill and the integral.
    double ratio(double fill, double dt);

    // Forgets the history after the engine discarded a backlog; the fixed fields stay.
    void reset();

    // The correction currently applied, in parts per million, computed from the stored state without
    // advancing it; 0 until the first measurement.
    double driftPPM() const;

    double nominalRatio() const { return nominalRatio_; }
    double targetFrames() const { return targetFrames_; }
    std::optional<double> smoothedFill() const { return smoothedFill_; }
    double integral() const { return integral_; }
    double limit() const { return limit_; }

private:
    double nominalRatio_;
    double targetFrames_;
    std::optional<double> smoothedFill_;
    double integral_ = 0.0;
    double limit_;
};

} // namespace audiocore
