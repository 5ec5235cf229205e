// An hour of drifting clocks in virtual time: every stream's latency must settle near 40 ms and stay
// there, with no dropouts and no underruns, and the recording must hold exactly the mix clock's frames.
#include "MixEngineDeviceSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

using namespace audiocore;
using namespace mixdevicetest;

namespace {

// What one stream did over the run.
struct StreamRecord {
    std::string name;
    double rate = 0;
    double worstAfterSettling = 0; // ms: largest |smoothed fill − 40 ms| after the first five minutes
    double lastOutsideBand = 0;    // s: the last time the smoothed fill was off by more than 2 ms
    double minLatency = 1e9;       // ms: instantaneous latency as the snapshots showed it
    double maxLatency = 0;
    double minSettled = 1e9; // ms: the same after the first five minutes
    double maxSettled = 0;

    void noteFill(double seconds, double smoothedFrames) {
        const double ms = smoothedFrames / rate * 1000.0;
        const double off = std::abs(ms - 40.0);
        if (off > 2.0) {
            lastOutsideBand = seconds;
        }
        if (seconds >= 300.0) {
            worstAfterSettling = std::max(worstAfterSettling, off);
        }
    }
    void noteLatency(double seconds, double ms) {
        minLatency = std::min(minLatency, ms);
        maxLatency = std::max(maxLatency, ms);
        if (seconds >= 300.0) {
            minSettled = std::min(minSettled, ms);
            maxSettled = std::max(maxSettled, ms);
        }
    }
};

class MixEngineLongRunTest : public EngineOnHost {};

TEST_F(MixEngineLongRunTest, AnHourOfDriftingClocksStaysAt40ms) {
    host::World world;
    world.devices.push_back(deviceConfig("mic-44k1", 44100, {2}, {}, +250));
    world.devices.push_back(deviceConfig("mic-48k", 48000, {1}, {}, -150));
    world.devices.push_back(deviceConfig("out-96k", 96000, {}, {2}, +100));
    startHost(world);
    const auto wallStart = std::chrono::steady_clock::now();

    const Uuid a = engine_->addSource(input("mic-44k1"));
    const Uuid b = engine_->addSource(input("mic-48k"));
    const Uuid tone = engine_->addTone(440, -18);
    const Uuid out = engine_->addOutput(output("out-96k"));
    const Uuid recorder = engine_->addRecorder("Recorder");
    for (const Uuid& s : {a, b, tone}) {
        engine_->connect(s, out);
        engine_->connect(s, recorder);
        engine_->setGain(s, -12);
    }
    const std::filesystem::path file = engine_->startRecording(recorder, folder_, SampleFormat::int24);

    std::map<Uuid, StreamRecord> streams{{a, {"44.1 kHz input, +250 ppm", 44100}},
                                         {b, {"48 kHz input, -150 ppm", 48000}},
                                         {tone, {"test tone", 48000}},
                                         {out, {"96 kHz output, +100 ppm", 96000}}};
    constexpr double hour = 3600.0;
    int64_t pass = 0;
    run(hour, [&] {
        ++pass;
        const double seconds = static_cast<double>(pass) * 0.003;
        for (auto& [id, stream] : streams) {
            const auto drift = engine_->driftForTesting(id);
            if (drift && drift->smoothedFill()) {
                stream.noteFill(seconds, *drift->smoothedFill());
            }
        }
        if (pass % 11 == 0) { // about 30 snapshots a second, as the window takes them
            const MixSnapshot snap = engine_->snapshot();
            for (const auto& s : snap.sources) {
                streams[s.id].noteLatency(seconds, s.latencyMS);
                EXPECT_EQ(s.dropouts, 0) << streams[s.id].name << " at " << seconds << " s";
            }
            for (const auto& o : snap.outputs) {
                if (o.id == out) {
                    streams[o.id].noteLatency(seconds, o.latencyMS);
                    EXPECT_EQ(o.underruns, 0u) << "at " << seconds << " s";
                }
            }
        }
    });

    const MixOutputStatus recorded = outputStatus(recorder);
    const double expectedFrames = hour * 48000.0;
    EXPECT_NEAR(recorded.recordedSeconds * 48000.0, expectedFrames, 256.0);
    ASSERT_EQ(engine_->stopRecording(recorder), file);
    const auto frames = wavFrames(file, 6);
    ASSERT_TRUE(frames) << "the recording's header must match its file";
    EXPECT_NEAR(static_cast<double>(*frames), expectedFrames, 256.0);

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("one simulated hour in %.1f s of wall time; recording: %lld frames (%+.0f)\n", wall,
                static_cast<long long>(*frames), static_cast<double>(*frames) - expectedFrames);
    for (const auto& [id, stream] : streams) {
        std::printf("%-26s worst after 5 min %.3f ms, within +-2 ms from %.1f s, latency %.2f ... %.2f ms "
                    "(after 5 min %.2f ... %.2f ms)\n",
                    stream.name.c_str(), stream.worstAfterSettling, stream.lastOutsideBand, stream.minLatency,
                    stream.maxLatency, stream.minSettled, stream.maxSettled);
        EXPECT_LE(stream.worstAfterSettling, 2.0) << stream.name;
        EXPECT_LE(stream.lastOutsideBand, 300.0) << stream.name;
    }
}

// A device faster than twice the mix rate needs more than two device frames per mix frame; each pass
// must hand it all of them, or its ring runs dry and it plays silence between the blocks.
TEST_F(MixEngineLongRunTest, OutputsFasterThanTwiceTheMixRatePlayWithoutGaps) {
    host::World world;
    world.devices.push_back(deviceConfig("out-176k4", 176400, {}, {2}, +120));
    world.devices.push_back(deviceConfig("out-192k", 192000, {}, {2}, -80));
    startHost(world);

    const Uuid tone = engine_->addTone(440, -12);
    const std::map<std::string, Uuid> outputs{{"out-176k4", engine_->addOutput(output("out-176k4"))},
                                              {"out-192k", engine_->addOutput(output("out-192k"))}};
    for (const auto& [uid, id] : outputs) {
        engine_->connect(tone, id);
    }
    std::map<std::string, float> quietest;       // the lowest RMS of one device cycle
    std::map<std::string, double> firstUnderrun; // s
    std::map<std::string, double> worstLatency;  // ms off 40 ms
    int64_t pass = 0;
    run(60.0, [&] {
        if (++pass % 11 != 0) {
            return;
        }
        const double seconds = static_cast<double>(pass) * 0.003;
        for (const auto& [uid, id] : outputs) {
            const MixOutputStatus status = outputStatus(id);
            if (status.underruns > 0 && !firstUnderrun.count(uid)) {
                firstUnderrun[uid] = seconds;
            }
            if (seconds >= 1.0) { // past the 40 ms of silence that primes the ring
                worstLatency[uid] = std::max(worstLatency[uid], std::abs(status.latencyMS - 40.0));
                const float rms = host_->outputLevel(uid)->rms[0];
                quietest[uid] = quietest.count(uid) ? std::min(quietest[uid], rms) : rms;
            }
        }
    });
    for (const auto& [uid, seconds] : firstUnderrun) {
        ADD_FAILURE() << uid << " ran dry at " << seconds << " s";
    }
    for (const auto& [uid, off] : worstLatency) {
        EXPECT_LE(off, 10.0) << uid << ": the queue toward the device stays near 40 ms";
    }
    // A tone of amplitude 0.25 has an RMS near 0.18 over any cycle that is not cut by silence.
    for (const auto& [uid, rms] : quietest) {
        EXPECT_GT(rms, 0.12f) << uid;
    }
}

} // namespace
