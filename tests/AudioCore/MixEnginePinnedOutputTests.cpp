// Pins what the engine produces, bit for bit: every sample queued to every playback, the recorded file
// and the meters of a busy patch over seven seconds. The patch has sources at four rates and three
// channel counts, outputs at five rates with channel choices, gains, mutes, a burst that is cut back,
// an input that runs dry, passes of uneven length and cables and order that change while it plays.
// A change of the mix pass, the resampler or the drift control that moves any sample changes a digest;
// and every vector level this processor has gives the same digests.
#include "MixEngine.h"
#include "MixEngineTestSupport.h"

#include <host/WavReader.h>

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>

using namespace audiocore;
using mixtest::Digest;
using mixtest::FakeInput;
using mixtest::FakePlayback;

namespace fs = std::filesystem;

namespace {

// Each vector level, with playbacks that take their frames through write() and with playbacks that lend
// their room in place, cut into a short first run and the rest as at a ring's end; with inputs read
// empty every pass and with inputs that keep their frames until the engine needs them.
using PinnedCase = std::tuple<SimdLevel, bool, bool>;

class MixEnginePinnedOutputTest : public ::testing::TestWithParam<PinnedCase> {
protected:
    void TearDown() override {
        engine.reset();
        fs::remove_all(folder);
    }

    Uuid addInput(double rate, int channels, double ppm, uint32_t seed) {
        auto input = std::make_shared<FakeInput>(rate, channels, ppm);
        input->setNoise(seed);
        if (std::get<2>(GetParam())) {
            input->keepFrames();
        }
        inputs.push_back(input);
        return engine->addSource("noise", input);
    }
    Uuid addPlayback(const std::string& name, double rate, int channels) {
        auto playback = std::make_shared<FakePlayback>(rate, channels);
        if (std::get<1>(GetParam())) {
            playback->lendRoom(37);
        }
        playbacks[name] = {playback, 0};
        return engine->addOutput(name, playback);
    }

    // One pass `millis` after the previous one; the fake devices play what their clocks say is due.
    void pass(int millis) {
        clock.advance(static_cast<uint64_t>(millis) * 1'000'000);
        elapsedMillis += millis;
        for (auto& [name, entry] : playbacks) {
            auto& [playback, played] = entry;
            const auto due =
                static_cast<int64_t>(static_cast<double>(elapsedMillis) * playback->sampleRate() / 1000.0);
            playback->drain(due - played);
            played = due;
        }
        engine->runPass();
    }

    // Every meter and counter of a snapshot, into the status digest.
    void noteSnapshot() {
        const MixSnapshot snap = engine->snapshot();
        for (const auto& s : snap.sources) {
            statusDigest.add(s.peak.data(), 2);
            statusDigest.add(static_cast<uint64_t>(s.dropouts));
            statusDigest.add(std::bit_cast<uint64_t>(s.latencyMS));
            statusDigest.add(std::bit_cast<uint64_t>(s.driftPPM));
        }
        for (const auto& o : snap.outputs) {
            statusDigest.add(o.peak.data(), 2);
            statusDigest.add(o.underruns);
            statusDigest.add(std::bit_cast<uint64_t>(o.latencyMS));
            statusDigest.add(std::bit_cast<uint64_t>(o.driftPPM));
        }
    }

    mixtest::ManualClock clock;
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>(std::get<0>(GetParam()));
    std::vector<std::shared_ptr<FakeInput>> inputs;
    std::map<std::string, std::pair<std::shared_ptr<FakePlayback>, int64_t>> playbacks;
    int64_t elapsedMillis = 0;
    Digest statusDigest;
    fs::path folder = fs::temp_directory_path() / ("mixengine-pinned-" + Uuid::random().string());
};

TEST_P(MixEnginePinnedOutputTest, EveryOutputSampleStaysAsItWas) {
    if (std::get<0>(GetParam()) > widestSimdLevel()) {
        GTEST_SKIP() << "this processor lacks the vector level";
    }
    engine->startWithoutThread();
    const Uuid s0 = addInput(44100, 2, +250, 1);
    const Uuid s1 = addInput(48000, 1, -150, 2);
    const Uuid s2 = addInput(96000, 4, +40, 3);
    const Uuid s3 = addInput(22050, 2, 0, 4);
    const Uuid s4 = addInput(48000, 2, 0, 5);
    const Uuid s5 = addInput(48000, 2, +10, 6);
    engine->setSourceChannels(s2, {3, 1});
    engine->setGain(s2, -6);
    engine->setSourceChannels(s3, {1});
    engine->setGain(s5, 3);

    const Uuid o0 = addPlayback("48k stereo", 48000, 2);
    const Uuid o1 = addPlayback("44.1k mono", 44100, 1);
    const Uuid o2 = addPlayback("96k four channels", 96000, 4);
    const Uuid o3 = addPlayback("48k swapped", 48000, 2);
    const Uuid o4 = addPlayback("176.4k stereo", 176400, 2);
    const Uuid o5 = addPlayback("192k mono", 192000, 1);
    const Uuid recorder = engine->addRecorder("Recorder");
    engine->setOutputGain(o1, -3);
    engine->setOutputChannels(o2, {2});
    engine->setOutputChannels(o3, {1, 0});
    const std::map<Uuid, std::vector<Uuid>> cables{
        {o0, {s0, s1, s2, s3, s4, s5}}, {o1, {s0, s2, s3}}, {o2, {s1, s4}},
        {o3, {s5, s4, s3, s2, s1, s0}}, {o4, {s0, s3, s5}}, {o5, {s2, s4}},
        {recorder, {s0, s1, s5}}};
    for (const auto& [output, sources] : cables) {
        for (const Uuid& source : sources) {
            engine->connect(source, output);
        }
    }
    const fs::path file = engine->startRecording(recorder, folder, SampleFormat::float32);

    // What changes, and when (in ms of the run).
    const std::map<int64_t, std::function<void()>> events{
        {1000, [&] { engine->setMuted(s5, true); }},
        {1500, [&] { inputs[1]->burst(9600); }}, // 200 ms at once: cut back to 40 ms
        {2000, [&] { engine->setMuted(s5, false); }},
        {2500, [&] { inputs[3]->setStalled(true); }}, // runs dry, primes again
        {3000, [&] { inputs[3]->setStalled(false); }},
        {3200, [&] { engine->setOutputMuted(o3, true); }},
        {3500, [&] { engine->moveSource(s5, 0); }}, // the sums add in the new order
        {4000,
         [&] {
             engine->disconnect(s0, o0);
             engine->connect(s3, o2);
             engine->setOutputMuted(o3, false);
         }},
        {4500,
         [&] {
             engine->setOutputChannels(o2, {3});
             engine->setSourceChannels(s2, {0});
         }},
        {5000, [&] { engine->removeSource(s4); }},
        {5500, [&] { engine->setOutputGain(o0, 6); }},
    };
    auto nextEvent = events.begin();
    uint32_t random = 12345;
    int64_t nextSnapshot = 33;
    bool late = false;
    while (elapsedMillis < 7000) {
        random = random * 1664525u + 1013904223u;
        // Passes of 1 to 9 ms, and once a late one that mixes several full blocks.
        const bool lateNow = !late && elapsedMillis >= 2200;
        late = late || lateNow;
        pass(lateNow ? 31 : 1 + static_cast<int>(random >> 28) % 9);
        for (; nextEvent != events.end() && nextEvent->first <= elapsedMillis; ++nextEvent) {
            nextEvent->second();
        }
        if (elapsedMillis >= nextSnapshot) {
            noteSnapshot();
            nextSnapshot += 33;
        }
    }
    ASSERT_EQ(engine->stopRecording(recorder), file);
    std::string error;
    const auto audio = host::WavReader::read(file.string(), error);
    ASSERT_TRUE(audio) << error;
    Digest recording;
    recording.add(audio->samples.data(), audio->samples.size());

    std::map<std::string, uint64_t> actual;
    for (const auto& [name, entry] : playbacks) {
        actual[name] = entry.first->digest();
    }
    actual["recording"] = recording.value();
    actual["meters"] = statusDigest.value();
    // clang-format off
    const std::map<std::string, uint64_t> pinned{
        {"48k stereo",        0x1652C42573E94A4DULL},
        {"44.1k mono",        0x242B6DC2BABAFF82ULL},
        {"96k four channels", 0xB9A1054A1840B065ULL},
        {"48k swapped",       0xF846E88B02C53208ULL},
        {"176.4k stereo",     0x9CD138322B1D46C6ULL},
        {"192k mono",         0x428B695C10231189ULL},
        {"recording",         0x70E48D09243EEB67ULL},
        {"meters",            0x8F83B5E825B76D9CULL},
    };
    // clang-format on
    for (const auto& [name, digest] : actual) {
        EXPECT_EQ(digest, pinned.at(name))
            << name << " now digests to 0x" << std::hex << std::uppercase << digest;
    }
}

std::string caseName(const ::testing::TestParamInfo<PinnedCase>& info) {
    static const char* const levels[] = {"scalar", "sse", "avx", "avx512"};
    return std::string(levels[static_cast<int>(std::get<0>(info.param))]) +
           (std::get<1>(info.param) ? "_made_in_place" : "_written") +
           (std::get<2>(info.param) ? "_from_kept_inputs" : "");
}

INSTANTIATE_TEST_SUITE_P(VectorLevels, MixEnginePinnedOutputTest,
                         ::testing::Combine(::testing::Values(SimdLevel::scalar, SimdLevel::sse,
                                                              SimdLevel::avx, SimdLevel::avx512),
                                            ::testing::Bool(), ::testing::Bool()),
                         caseName);

} // namespace
