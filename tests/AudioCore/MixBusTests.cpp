// The mix pass's sums and gains against the plain loops they replaced, kept here as the reference:
// random blocks of every length a pass makes, with signed zeros, infinities, NaN and tiny numbers, for
// every vector level of this processor, compared bit for bit with the peaks.
#include "MixBus.h"
#include "SimdLevels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace audiocore {
namespace {

// The output mix as it was written first: clear the bus, add each source's block in engine order, then
// apply the gain and meter sample by sample.
MixBus::Peaks referenceSum(const std::vector<std::vector<float>>& blocks, int samples, float gain,
                           std::vector<float>& bus, MixBus::Peaks peak) {
    std::fill_n(bus.begin(), samples, 0.0f);
    for (const auto& block : blocks) {
        for (int j = 0; j < samples; ++j) {
            bus[j] += block[j];
        }
    }
    for (int j = 0; j < samples; ++j) {
        bus[j] *= gain;
        peak[j % 2] = std::max(peak[j % 2], std::fabs(bus[j]));
    }
    return peak;
}

// A source's contribution as it was written first: each sample times the gain, metered.
MixBus::Peaks referenceScale(const std::vector<float>& in, int samples, float gain, std::vector<float>& out,
                             MixBus::Peaks peak) {
    for (int j = 0; j < samples; ++j) {
        out[j] = in[j] * gain;
        peak[j % 2] = std::max(peak[j % 2], std::fabs(out[j]));
    }
    return peak;
}

float randomSample(std::mt19937& random) {
    const float specials[] = {-0.0f,
                              0.0f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              1e-40f,
                              -3.0e38f};
    if (random() % 50 == 0) {
        return specials[random() % std::size(specials)];
    }
    return std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
}

// Bit for bit, except that any NaN matches any NaN: which of two NaN operands an addition passes on
// depends on the order the compiler gives the operands, in the plain loops as much as in the vector ones.
bool sameBits(const float* a, const float* b, int count) {
    for (int j = 0; j < count; ++j) {
        if (std::memcmp(a + j, b + j, sizeof(float)) != 0 && !(std::isnan(a[j]) && std::isnan(b[j]))) {
            return false;
        }
    }
    return true;
}

TEST(MixBus, SumsAndScalesExactlyAsThePlainLoops) {
    for (const SimdLevel level : simdLevelsOfThisProcessor()) {
        SCOPED_TRACE(testing::Message() << "vector level " << static_cast<int>(level));
        std::mt19937 random(7);
        for (int round = 0; round < 3000; ++round) {
            const int samples = 2 * static_cast<int>(1 + random() % 256); // one block of 1 to 256 frames
            const int count = static_cast<int>(random() % 18);
            std::vector<std::vector<float>> blocks(static_cast<std::size_t>(count), std::vector<float>(512));
            for (auto& block : blocks) {
                std::generate(block.begin(), block.end(), [&] { return randomSample(random); });
            }
            const float gains[] = {1.0f, 0.0f, 0.70794576f, 3.9810717f};
            const float gain = gains[random() % std::size(gains)];
            const MixBus::Peaks start{static_cast<float>(random() % 3) * 0.5f, 0.25f};

            std::vector<float> expected(512, 9.0f);
            std::vector<float> got(512, 9.0f);
            std::vector<const float*> pointers;
            for (const auto& block : blocks) {
                pointers.push_back(block.data());
            }
            const MixBus::Peaks wantSum = referenceSum(blocks, samples, gain, expected, start);
            const MixBus::Peaks gotSum =
                MixBus(level).sum(pointers.data(), count, samples, gain, got.data(), start);
            ASSERT_TRUE(sameBits(got.data(), expected.data(), 512)) << "sum, round " << round;
            ASSERT_TRUE(sameBits(gotSum.data(), wantSum.data(), 2)) << "sum peaks, round " << round;

            if (count > 0) {
                const MixBus::Peaks wantScale = referenceScale(blocks[0], samples, gain, expected, start);
                std::vector<float> inPlace = blocks[0];
                const MixBus::Peaks gotScale =
                    MixBus(level).scale(inPlace.data(), samples, gain, inPlace.data(), start);
                ASSERT_TRUE(sameBits(inPlace.data(), expected.data(), samples)) << "scale, round " << round;
                ASSERT_TRUE(sameBits(inPlace.data() + samples, blocks[0].data() + samples, 512 - samples))
                    << "scale wrote past its samples, round " << round;
                ASSERT_EQ(std::memcmp(&gotScale, &wantScale, sizeof gotScale), 0)
                    << "scale peaks, round " << round;
            }
        }
    }
}

} // namespace
} // namespace audiocore
