#include "Resampler.h"
#include "SimdLevels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace audiocore {
namespace {

// The resampling formula written out plainly, one sample at a time, as the reference that every
// optimisation of Resampler must match bit for bit. `trim` can be switched off to show that trimming
// never changes an output sample.
struct ReferenceResampler {
    int channels;
    bool trim = true;
    double ratio = 1.0;
    std::vector<float> buffer;
    double position = 1.0;

    explicit ReferenceResampler(int ch, bool trimming = true)
        : channels(ch)
        , trim(trimming)
        , buffer(static_cast<size_t>(ch), 0.0f) {}

    int64_t buffered() const { return static_cast<int64_t>(buffer.size()) / channels; }

    void push(const float* samples, int frames) {
        if (frames > 0) {
            buffer.insert(buffer.end(), samples, samples + frames * channels);
        }
    }

    int pull(float* out, int max) {
        int produced = 0;
        double a = position;
        while (max >= 1) {
            const auto i = static_cast<int64_t>(a);
            if (i + 2 >= buffered()) {
                break;
            }
            const float t = static_cast<float>(a - static_cast<double>(i));
            for (int c = 0; c < channels; ++c) {
                const float p0 = buffer[(i - 1) * channels + c];
                const float p1 = buffer[i * channels + c];
                const float p2 = buffer[(i + 1) * channels + c];
                const float p3 = buffer[(i + 2) * channels + c];
                float y;
                if (t == 0.0f) {
                    y = p1;
                } else {
                    const float A = 1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3;
                    const float B = 2.0f * p2 + (p0 - 2.5f * p1) - 0.5f * p3;
                    const float C = 0.5f * p2 - 0.5f * p0;
                    y = p1 + ((A * t + B) * t + C) * t;
                }
                out[produced * channels + c] = y;
            }
            a = a + ratio;
            position = a;
            produced += 1;
            if (produced == max) {
                break;
            }
        }
        const int64_t d = static_cast<int64_t>(position) - 1;
        if (trim && d > 8192) {
            buffer.erase(buffer.begin(), buffer.begin() + d * channels);
            position -= static_cast<double>(d);
        }
        return produced;
    }
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

struct StreamCase {
    int channels;
    double ratio;
    bool wobble = true; // moves the ratio around its nominal value as the drift controller does
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.channels << " ch, ratio " << c.ratio << (c.wobble ? " wobbling" : " fixed");
}

// A ratio whose last bit lies exactly halfway between two representable steps of a position in [1, 2).
const double kTieRatio = 0.125 + std::ldexp(1.0, -53);

class ResamplerMatchesReference : public ::testing::TestWithParam<StreamCase> {};

// Random blocks pushed and pulled in random sizes, the ratio wobbling around its nominal value the way
// the drift controller moves it, through several trims: every output sample equals the reference's, with
// every kernel this processor runs.
TEST_P(ResamplerMatchesReference, SampleForSample) {
    const StreamCase sc = GetParam();
    for (const SimdLevel level : simdLevelsOfThisProcessor()) {
        SCOPED_TRACE(testing::Message() << "vector level " << static_cast<int>(level));
        std::mt19937 random(static_cast<unsigned>(sc.channels * 1000 + sc.ratio * 100));
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::uniform_int_distribution<int> pushSize(0, 700), pullSize(0, 800), wobble(-3, 3);
        Resampler resampler(sc.channels, level);
        ReferenceResampler reference(sc.channels);
        int64_t outputFrames = 0;
        for (int round = 0; round < 400; ++round) {
            std::vector<float> block(static_cast<size_t>(pushSize(random)) * sc.channels);
            for (float& s : block) {
                s = sample(random);
            }
            if (round == 7 && !block.empty()) {
                // Signed zeros and huge values must come out the same as well.
                block[0] = -0.0f;
                block[block.size() / 2] = 3.0e38f;
            }
            resampler.push(block.data(), static_cast<int>(block.size()) / sc.channels);
            reference.push(block.data(), static_cast<int>(block.size()) / sc.channels);
            const double ratio = sc.wobble ? sc.ratio * (1 + 0.001 * wobble(random)) : sc.ratio;
            resampler.setRatio(ratio);
            reference.ratio = ratio;
            const int want = pullSize(random);
            std::vector<float> got(static_cast<size_t>(want) * sc.channels, 7.0f);
            std::vector<float> expected(got.size(), 7.0f);
            const int n = resampler.pull(got.data(), want);
            ASSERT_EQ(n, reference.pull(expected.data(), want)) << "round " << round;
            ASSERT_TRUE(sameBits(got, expected)) << "round " << round;
            ASSERT_EQ(resampler.position(), reference.position);
            ASSERT_EQ(resampler.bufferedFrames(), reference.buffered());
            outputFrames += n;
        }
        EXPECT_GT(outputFrames * sc.ratio, 2 * 8192); // the stream went through trims
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ResamplerMatchesReference,
    ::testing::Values(StreamCase{1, 1.0}, StreamCase{1, 44100.0 / 48000}, StreamCase{1, 0.5},
                      StreamCase{1, 48000.0 / 44100}, StreamCase{2, 1.0}, StreamCase{2, 44100.0 / 48000},
                      StreamCase{2, 48000.0 / 44100}, StreamCase{2, 0.5}, StreamCase{2, 2.0},
                      StreamCase{3, 0.9997}, StreamCase{6, 96000.0 / 48000}, StreamCase{8, 0.25},
                      StreamCase{1, 1.0, false}, StreamCase{2, 1.0, false}, StreamCase{2, 0.5, false},
                      StreamCase{1, 44100.0 / 48000, false}, StreamCase{2, 48000.0 / 44100, false},
                      StreamCase{2, kTieRatio, false}, StreamCase{1, kTieRatio, false}));

// pullScaled(), which multiplies as it resamples, against pull() followed by the plain loop of a gain
// and its peaks: the same samples, peaks and positions, bit for bit, with every kernel this processor
// runs, at the ratios the mix's stereo sources run (by the drift controller's wobble, exact ones, one
// exactly 1 whose pulls only copy, and a tie, which steps one frame at a time), with signed zeros,
// infinities and NaNs among the samples.
TEST(Resampler, PullScaledIsPullThenTheGain) {
    const double ratios[] = {1.0,    1.0005, 44100.0 / 48000, 48000.0 / 44100, 0.5,
                             0.4999, 2.0,    1.9993,          kTieRatio};
    const float gains[] = {1.0f, 0.70794576f, 0.0f, 3.9810717f};
    for (const SimdLevel level : simdLevelsOfThisProcessor()) {
        for (const double ratio : ratios) {
            SCOPED_TRACE(testing::Message()
                         << "vector level " << static_cast<int>(level) << ", ratio " << ratio);
            std::mt19937 random(static_cast<unsigned>(ratio * 1e6));
            std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
            std::uniform_int_distribution<int> pushSize(0, 400), pullSize(0, 500), wobble(-3, 3);
            Resampler plain(2, level);
            Resampler scaled(2, level);
            std::array<float, 2> plainPeaks{0.0f, 0.0f};
            std::array<float, 2> scaledPeaks{0.0f, 0.0f};
            for (int round = 0; round < 120; ++round) {
                std::vector<float> block(2 * static_cast<std::size_t>(pushSize(random)));
                for (float& s : block) {
                    s = sample(random);
                }
                if (round == 5 && block.size() >= 8) {
                    block[1] = -0.0f;
                    block[2] = std::numeric_limits<float>::infinity();
                    block[5] = std::numeric_limits<float>::quiet_NaN();
                    block[7] = 3.0e38f;
                }
                plain.push(block.data(), static_cast<int>(block.size()) / 2);
                scaled.push(block.data(), static_cast<int>(block.size()) / 2);
                const double r =
                    ratio == 1.0 || ratio == kTieRatio ? ratio : ratio * (1 + 0.001 * wobble(random));
                plain.setRatio(r);
                scaled.setRatio(r);
                const float gain = gains[round % std::size(gains)];
                const int want = pullSize(random);
                std::vector<float> expected(2 * static_cast<std::size_t>(want), 7.0f);
                std::vector<float> got(expected.size(), 7.0f);
                const int n = plain.pull(expected.data(), want);
                for (int j = 0; j < 2 * n; ++j) {
                    expected[j] *= gain;
                    plainPeaks[j & 1] = std::max(plainPeaks[j & 1], std::fabs(expected[j]));
                }
                ASSERT_EQ(scaled.pullScaled(got.data(), want, gain, scaledPeaks), n) << "round " << round;
                ASSERT_TRUE(sameBits(got, expected)) << "round " << round;
                ASSERT_EQ(std::memcmp(&scaledPeaks, &plainPeaks, sizeof plainPeaks), 0) << "round " << round;
                ASSERT_EQ(scaled.position(), plain.position());
            }
        }
    }
}

TEST(Resampler, PullsNothingUntilThreeFramesArePushedThenRepeatsThemAtRatioOne) {
    Resampler resampler(2);
    EXPECT_EQ(resampler.pendingInputFrames(), 0.0);
    std::vector<float> out(20, -9.0f);
    const float frames[] = {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f, 0.4f, -0.4f};
    for (int pushed = 0; pushed < 2; ++pushed) {
        resampler.push(frames + 2 * pushed, 1);
        EXPECT_EQ(resampler.pull(out.data(), 10), 0);
    }
    resampler.push(frames + 4, 2);
    ASSERT_EQ(resampler.pull(out.data(), 10), 2); // frames 1 and 2 of 4, each needing two after it
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), std::vector<float>(frames, frames + 4));
    EXPECT_EQ(resampler.pendingInputFrames(), 2.0);
}

TEST(Resampler, HalfRatioInterpolatesTheCatmullRomMidpoint) {
    Resampler resampler(1);
    resampler.setRatio(0.5);
    const std::vector<float> in = {0.3f, -0.7f, 0.9f, 0.1f, -0.4f, 0.6f};
    resampler.push(in.data(), static_cast<int>(in.size()));
    std::vector<float> out(16);
    const int n = resampler.pull(out.data(), 16);
    ASSERT_EQ(n, 8);
    // Frame 0 is the silent history frame before in[0].
    const std::vector<float> frames = {0.0f, 0.3f, -0.7f, 0.9f, 0.1f, -0.4f, 0.6f};
    for (int k = 0; k < n; ++k) {
        const int i = 1 + k / 2;
        if (k % 2 == 0) {
            EXPECT_EQ(out[k], frames[i]);
        } else {
            const float mid = (-frames[i - 1] + 9 * frames[i] + 9 * frames[i + 1] - frames[i + 2]) / 16;
            EXPECT_NEAR(out[k], mid, 1e-6f) << k;
        }
    }
}

TEST(Resampler, DiscardKeepsThreeFramesAheadAndNeverMovesBack) {
    struct Case {
        double request;
        double advance;
    };
    const Case cases[] = {{1000, 7}, {2.9, 2}, {7, 7}, {0, 0}, {-5, 0}, {std::nan(""), 0}};
    for (const Case& c : cases) {
        Resampler resampler(2);
        std::vector<float> backlog(20, 0.5f);
        resampler.push(backlog.data(), 10);
        ASSERT_EQ(resampler.pendingInputFrames(), 10.0);
        resampler.discard(c.request);
        EXPECT_EQ(resampler.position(), 1.0 + c.advance) << c.request;
    }
    Resampler short_(1);
    const float two[] = {1, 2};
    short_.push(two, 2);
    short_.discard(1);
    EXPECT_EQ(short_.position(), 1.0);
}

TEST(Resampler, TrimsOnlyPast8192ConsumedFramesWithoutChangingTheOutput) {
    Resampler resampler(2);
    ReferenceResampler untrimmed(2, false);
    std::vector<float> in(2 * 9000);
    for (size_t k = 0; k < in.size(); ++k) {
        in[k] = std::sin(0.001f * static_cast<float>(k));
    }
    resampler.push(in.data(), 9000);
    untrimmed.push(in.data(), 9000);
    std::vector<float> a(2 * 9000), b(2 * 9000);
    ASSERT_EQ(resampler.pull(a.data(), 8192), 8192); // position 8193: nothing trimmed yet
    untrimmed.pull(b.data(), 8192);
    EXPECT_EQ(resampler.position(), 8193.0);
    EXPECT_EQ(resampler.bufferedFrames(), 9001);
    resampler.setRatio(1.25);
    untrimmed.ratio = 1.25;
    ASSERT_EQ(resampler.pull(a.data(), 2), 2); // position 8195.5: 8194 frames go
    untrimmed.pull(b.data(), 2);
    EXPECT_EQ(resampler.position(), 1.5);
    EXPECT_EQ(resampler.bufferedFrames(), 9001 - 8194);
    const int n = resampler.pull(a.data(), 100);
    ASSERT_EQ(n, untrimmed.pull(b.data(), 100));
    a.resize(2 * n);
    b.resize(2 * n);
    EXPECT_TRUE(sameBits(a, b));
}

// A stream whose frames wait elsewhere and are pushed only as far as each pull reaches (as the mix reads
// a capture ring) against the same stream pushed whole at once: the same output, positions and backlog
// bit for bit, through a discard that skips into frames not pushed yet and through many trims, with
// every kernel this processor runs. So too when the frames that discard skipped are thrown away where
// they wait and passed over instead of pushed.
TEST(Resampler, PushingOnlyWhatAPullReachesChangesNothing) {
    const double ratios[] = {1.0, 44100.0 / 48000, 48000.0 / 44100, 0.5, 2.0006, 0.2297};
    constexpr int64_t total = 100000;
    std::vector<float> in(2 * total);
    for (size_t k = 0; k < in.size(); ++k) {
        in[k] = std::sin(0.0131f * static_cast<float>(k)) * 0.5f;
    }
    for (const SimdLevel level : simdLevelsOfThisProcessor()) {
        for (const double nominal : ratios) {
            SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << ", ratio " << nominal);
            Resampler whole(2, level), reached(2, level), passed(2, level);
            whole.push(in.data(), static_cast<int>(total));
            int64_t pushed = 0, passedPushed = 0;
            std::mt19937 random(7);
            std::uniform_int_distribution<int> pullSize(1, 300), wobble(-3, 3);
            for (int round = 0; round < 300; ++round) {
                const int64_t waiting = total - pushed;
                ASSERT_EQ(whole.pendingInputFrames(), reached.pendingInputFrames(waiting));
                if (round == 40) {
                    whole.discard(3000);
                    reached.discard(3000, waiting);
                    passed.discard(3000, total - passedPushed);
                    ASSERT_GT(passed.skippedAhead(), 0);
                    passedPushed += passed.skippedAhead();
                    passed.passOver(passed.skippedAhead() + 5); // no more than it skipped
                    ASSERT_EQ(passed.skippedAhead(), 0);
                }
                const double ratio = nominal * (1 + 0.001 * wobble(random));
                whole.setRatio(ratio);
                reached.setRatio(ratio);
                passed.setRatio(ratio);
                const int want = pullSize(random);
                const auto push = std::min(reached.framesShortFor(want), total - pushed);
                reached.push(in.data() + 2 * pushed, static_cast<int>(push));
                pushed += push;
                const auto passedPush = std::min(passed.framesShortFor(want), total - passedPushed);
                passed.push(in.data() + 2 * passedPushed, static_cast<int>(passedPush));
                passedPushed += passedPush;
                std::vector<float> a(2 * static_cast<size_t>(want)), b(a.size()), c(a.size());
                ASSERT_EQ(whole.pull(a.data(), want), want);
                ASSERT_EQ(reached.pull(b.data(), want), want);
                ASSERT_EQ(passed.pull(c.data(), want), want);
                ASSERT_TRUE(sameBits(a, b)) << "round " << round;
                ASSERT_TRUE(sameBits(a, c)) << "round " << round;
                ASSERT_EQ(whole.position(), reached.position()) << "round " << round;
                ASSERT_EQ(whole.position(), passed.position()) << "round " << round;
            }
            EXPECT_LT(reached.bufferedFrames() - reached.position(), 8.0); // it held no backlog
        }
    }
}

// A discard that skips into frames still waiting to be pushed holds however the pulls fall before they
// come: a pull that makes nothing (of no frames, at an unusable ratio, or short of input) in between
// neither loses the skip nor moves it. Frame k carries k, so an output frame shows which input it is.
TEST(Resampler, ADiscardIntoWaitingFramesHoldsThroughPullsThatMakeNothing) {
    enum class Between { nothing, emptyPull, unusableRatio, shortOfInput };
    const Between cases[] = {Between::nothing, Between::emptyPull, Between::unusableRatio,
                             Between::shortOfInput};
    constexpr int64_t waiting = 20000;
    std::vector<float> in(10 + waiting);
    for (size_t k = 0; k < in.size(); ++k) {
        in[k] = static_cast<float>(k + 1);
    }
    // At ratio 1 the output is the input frames themselves; at an uneven ratio every later sample
    // depends on where the position moved back, so it shows that the pulls between changed nothing.
    for (const double ratio : {1.0, 44100.0 / 48000}) {
        std::vector<float> first;
        for (const Between between : cases) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", case " << static_cast<int>(between));
            Resampler resampler(1);
            resampler.push(in.data(), 10);
            resampler.discard(20000, waiting);
            std::vector<float> out(3000);
            int64_t pushed = 10;
            switch (between) {
            case Between::nothing:
                break;
            case Between::emptyPull:
                EXPECT_EQ(resampler.pull(out.data(), 0), 0);
                break;
            case Between::unusableRatio:
                resampler.setRatio(std::nan(""));
                EXPECT_EQ(resampler.pull(out.data(), 3), 0);
                break;
            case Between::shortOfInput:
                resampler.push(in.data() + pushed, 5000);
                pushed += 5000;
                EXPECT_EQ(resampler.pull(out.data(), 3), 0);
                break;
            }
            EXPECT_EQ(resampler.pendingInputFrames(static_cast<int64_t>(in.size()) - pushed), 10.0);
            resampler.push(in.data() + pushed, static_cast<int>(static_cast<int64_t>(in.size()) - pushed));
            resampler.setRatio(ratio);
            const int n = resampler.pull(out.data(), 3000);
            out.resize(static_cast<size_t>(n));
            if (ratio == 1.0) {
                EXPECT_EQ(n, 8);
                EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + std::min(n, 3)),
                          (std::vector<float>{20001, 20002, 20003}));
            }
            if (first.empty()) {
                first = out;
            }
            EXPECT_TRUE(sameBits(out, first));
        }
    }
}

TEST(Resampler, ResetKeepsTheRatioAndAnUnusableRatioProducesNothing) {
    Resampler resampler(1);
    std::vector<float> in(100, 0.25f), out(100);
    resampler.push(in.data(), 100);
    resampler.setRatio(0.75);
    resampler.pull(out.data(), 10);
    resampler.reset();
    EXPECT_EQ(resampler.position(), 1.0);
    EXPECT_EQ(resampler.bufferedFrames(), 1);
    EXPECT_EQ(resampler.ratio(), 0.75);

    resampler.push(in.data(), 100);
    for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        resampler.setRatio(bad);
        EXPECT_EQ(resampler.pull(out.data(), 10), 0);
        EXPECT_EQ(resampler.position(), 1.0);
    }
    EXPECT_THROW(Resampler(0), std::invalid_argument);
}

} // namespace
} // namespace audiocore
