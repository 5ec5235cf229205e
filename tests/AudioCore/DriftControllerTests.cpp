#include "DriftController.h"

#include <gtest/gtest.h>

namespace audiocore {
namespace {

TEST(DriftController, AFillAboveTargetRaisesTheRatioByProportionalAndIntegralTerms) {
    DriftController drift(0.91875, 1920);
    EXPECT_EQ(drift.driftPPM(), 0.0);
    EXPECT_NEAR(drift.ratio(2112, 0.003) / 0.91875, 1.00005003, 1e-12);
    EXPECT_EQ(*drift.smoothedFill(), 2112.0);
    EXPECT_NEAR(drift.integral(), 0.0003, 1e-15);
    EXPECT_NEAR(drift.driftPPM(), 50.03, 1e-9);
    EXPECT_NEAR(drift.driftPPM(), 50.03, 1e-9); // reading it advances nothing
    EXPECT_NEAR(drift.ratio(2112, 0.003) / 0.91875, 1.00005006, 1e-12);
}

TEST(DriftController, SmoothsTheFillAndForgetsItOnReset) {
    DriftController drift(1.0, 1920);
    drift.ratio(1920, 0.005);
    drift.ratio(2112, 0.005);
    EXPECT_NEAR(*drift.smoothedFill(), 1923.84, 1e-9);
    drift.reset();
    EXPECT_FALSE(drift.smoothedFill());
    EXPECT_EQ(drift.integral(), 0.0);
    EXPECT_EQ(drift.driftPPM(), 0.0);
    EXPECT_EQ(drift.nominalRatio(), 1.0);
    EXPECT_EQ(drift.targetFrames(), 1920.0);
}

// Far above target the full limit is reached; an empty stream is as far below as a fill can go, where
// the proportional term (-0.05 %) and the saturated integral (-0.2 %) give -0.25 %.
TEST(DriftController, TheCorrectionNeverExceedsItsLimit) {
    struct Case {
        double fill;
        double factor;
        double ppm;
    };
    for (const Case c : {Case{1e9, 1.003, 3000}, Case{0, 0.9975, -2500}}) {
        DriftController drift(48000.0 / 44100, 1764);
        double ratio = 0;
        for (int k = 0; k < 100000; ++k) {
            ratio = drift.ratio(c.fill, 0.005);
        }
        EXPECT_DOUBLE_EQ(ratio, 48000.0 / 44100 * c.factor);
        EXPECT_DOUBLE_EQ(drift.driftPPM(), c.ppm);
        EXPECT_LE(std::abs(drift.integral()), 20.0);
    }
}

} // namespace
} // namespace audiocore
