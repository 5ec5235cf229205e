// An hour of drifting clocks in virtual time, with the faults of devices under load in its middle (late
// and skipped cycles, sample-time jumps, buffer sizes changing while they run), scheduled by the world.
// Every stream's latency must settle near 40 ms before the faults, come back after each of them and stay
// there once they are over; the recording must hold exactly the mix clock's frames. Only a fault that
// takes away more than the 40 ms the engine keeps may cause a dropout. What the faults did to latency,
// dropouts and underruns is printed.
#include "MixEngineDeviceSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

using namespace audiocore;
using namespace mixdevicetest;

namespace {

// The hour: five minutes to settle, five quiet minutes, faults until 50 minutes, ten quiet minutes.
constexpr double settled = 300.0;
constexpr double faultsFrom = 600.0;
constexpr double faultsUntil = 3000.0;
constexpr double hour = 3600.0;

using Fault = host::CycleFaultConfig;

const char* kindName(Fault::Kind kind) {
    switch (kind) {
    case Fault::Kind::Late:
        return "late cycle";
    case Fault::Kind::Skip:
        return "skipped cycles";
    case Fault::Kind::Jump:
        return "sample-time jump";
    case Fault::Kind::BufferFrames:
        return "buffer size";
    }
    return "";
}

// What one fault of a stream's device did until the next one came.
struct FaultEffect {
    Fault fault;
    double worst = 0;   // ms: largest |smoothed fill − 40 ms|
    double settled = 0; // s after the fault: the last time the fill was off by more than 2 ms
};

// What one stream did over the run.
struct StreamRecord {
    std::string name;
    int64_t fills = 0;       // observations of the smoothed fill
    int64_t latencies = 0;   // observations of the instantaneous latency
    double worstQuiet = 0;   // ms: largest |smoothed fill − 40 ms| in the quiet windows once settled
    double worstFaults = 0;  // ms: the same while the faults come
    double lastOutside = 0;  // s: the last time the smoothed fill was off by more than 2 ms
    double minLatency = 1e9; // ms: instantaneous latency once settled
    double maxLatency = 0;
    double minFaults = 1e9; // ms: the same while the faults come
    double maxFaults = 0;
    int64_t dropouts = 0; // of a source, as the snapshot counts them
    std::vector<double> dropoutTimes{};
    uint64_t underruns = 0;             // of an output
    std::vector<FaultEffect> effects{}; // of its device's faults, in time order

    static bool duringFaults(double seconds) { return seconds >= faultsFrom && seconds < faultsUntil + 60; }

    void expectFaults(std::vector<Fault> faults) {
        std::sort(faults.begin(), faults.end(), [](const Fault& x, const Fault& y) { return x.at < y.at; });
        for (const Fault& f : faults) {
            effects.push_back({f});
        }
    }
    FaultEffect* currentEffect(double seconds) {
        FaultEffect* current = nullptr;
        for (auto& e : effects) {
            if (e.fault.at <= seconds) {
                current = &e;
            }
        }
        return current;
    }

    void noteFill(double seconds, double smoothedMS) {
        ++fills;
        const double off = std::abs(smoothedMS - 40.0);
        if (off > 2.0) {
            lastOutside = seconds;
        }
        if (FaultEffect* e = currentEffect(seconds)) {
            e->worst = std::max(e->worst, off);
            if (off > 2.0) {
                e->settled = seconds - e->fault.at;
            }
        }
        if (seconds < settled) {
            return;
        }
        double& worst = duringFaults(seconds) ? worstFaults : worstQuiet;
        worst = std::max(worst, off);
    }
    void noteLatency(double seconds, double ms) {
        ++latencies;
        if (seconds < settled) {
            return;
        }
        if (duringFaults(seconds)) {
            minFaults = std::min(minFaults, ms);
            maxFaults = std::max(maxFaults, ms);
        } else {
            minLatency = std::min(minLatency, ms);
            maxLatency = std::max(maxLatency, ms);
        }
    }
};

class MixEngineLongRunTest : public EngineOnHost {};

TEST_F(MixEngineLongRunTest, AnHourOfDriftingClocksAndDeviceFaultsStaysAt40ms) {
    host::World world;
    world.devices.push_back(deviceConfig("mic-44k1", 44100, {2}, {}, +250));
    world.devices.push_back(deviceConfig("mic-48k", 48000, {1}, {}, -150));
    world.devices.push_back(deviceConfig("out-96k", 96000, {}, {2}, +100));
    // Each fault alone takes less than the 40 ms the engine keeps, except one: at 2200 s the 44.1 kHz
    // input misses four 1024-frame cycles (93 ms), which no buffer of 40 ms can cover. Each device's
    // faults come at least two minutes apart, so that each one's effect can be seen.
    constexpr double overload = 2200;
    using K = Fault::Kind;
    const std::vector<Fault> mic44{{K::Late, 640, 0, 0.020},  {K::Skip, 900, 0, 2},
                                   {K::Late, 1150, 0, 0.020}, {K::BufferFrames, 1400, 0, 1024},
                                   {K::Late, 1700, 0, 0.020}, {K::Skip, 1950, 0, 1},
                                   {K::Skip, overload, 0, 4}, {K::BufferFrames, 2450, 0, 512},
                                   {K::Late, 2750, 0, 0.020}};
    const std::vector<Fault> mic48{{K::Jump, 630, 0, 48000},  {K::Jump, 1050, 0, -20000},
                                   {K::Jump, 1470, 0, 48000}, {K::Late, 1680, 0, 0.030},
                                   {K::Jump, 1890, 0, 48000}, {K::Jump, 2310, 0, 7},
                                   {K::Jump, 2730, 0, 48000}};
    const std::vector<Fault> out96{
        {K::Late, 660, 0, 0.010},         {K::Skip, 900, 0, 1},      {K::Late, 1140, 0, 0.010},
        {K::BufferFrames, 1380, 0, 2048}, {K::Late, 1680, 0, 0.010}, {K::Skip, 1920, 0, 1},
        {K::BufferFrames, 2160, 0, 512},  {K::Late, 2460, 0, 0.010}, {K::Skip, 2760, 0, 1}};
    world.devices[0].cycleFaults = mic44;
    world.devices[1].cycleFaults = mic48;
    world.devices[2].cycleFaults = out96;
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

    std::map<Uuid, StreamRecord> streams{{a, {"44.1 kHz input, +250 ppm"}},
                                         {b, {"48 kHz input, -150 ppm"}},
                                         {tone, {"test tone"}},
                                         {out, {"96 kHz output, +100 ppm"}}};
    streams[a].expectFaults(mic44);
    streams[b].expectFaults(mic48);
    streams[out].expectFaults(out96);
    int64_t pass = 0;
    MixSnapshot snap;
    run(hour, [&] {
        ++pass;
        const double seconds = static_cast<double>(pass) * 0.003;
        // Every pass: the drift controllers' smoothed fills. The snapshot it takes resets the meters,
        // which this test does not read.
        engine_->snapshot(snap);
        for (const auto& s : snap.sources) {
            if (s.smoothedLatencyMS > 0) {
                streams[s.id].noteFill(seconds, s.smoothedLatencyMS);
            }
        }
        for (const auto& o : snap.outputs) {
            if (o.id == out && o.smoothedLatencyMS > 0) {
                streams[o.id].noteFill(seconds, o.smoothedLatencyMS);
            }
        }
        if (pass % 11 == 0) { // about 30 latencies a second, as the window takes them
            for (const auto& s : snap.sources) {
                streams[s.id].noteLatency(seconds, s.latencyMS);
                if (s.dropouts != streams[s.id].dropouts) {
                    streams[s.id].dropoutTimes.push_back(seconds);
                }
                streams[s.id].dropouts = s.dropouts;
            }
            for (const auto& o : snap.outputs) {
                if (o.id == out) {
                    streams[o.id].noteLatency(seconds, o.latencyMS);
                    streams[o.id].underruns = o.underruns;
                }
            }
        }
    });

    // The mix clock runs on virtual time: one hour is exactly 172,800,000 frames at 48 kHz.
    constexpr int64_t expectedFrames = 172'800'000;
    const MixOutputStatus recorded = outputStatus(recorder);
    EXPECT_EQ(std::llround(recorded.recordedSeconds * 48000.0), expectedFrames);
    ASSERT_EQ(engine_->stopRecording(recorder), file);
    const auto frames = wavFrames(file, 6);
    ASSERT_TRUE(frames) << "the recording's header must match its file";
    EXPECT_EQ(*frames, expectedFrames);

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("one simulated hour in %.1f s of wall time; recording: %lld frames\n", wall,
                static_cast<long long>(*frames));
    for (const auto& [id, stream] : streams) {
        std::printf("%-26s quiet: worst %.3f ms, latency %.2f ... %.2f ms; faults: worst %.3f ms, latency "
                    "%.2f ... %.2f ms; within +-2 ms from %.1f s; dropouts %lld, underruns %llu\n",
                    stream.name.c_str(), stream.worstQuiet, stream.minLatency, stream.maxLatency,
                    stream.worstFaults, stream.minFaults, stream.maxFaults, stream.lastOutside,
                    static_cast<long long>(stream.dropouts),
                    static_cast<unsigned long long>(stream.underruns));
        EXPECT_GT(stream.fills, 1'000'000) << stream.name << " was not observed";
        EXPECT_GT(stream.latencies, 100'000) << stream.name << " was not observed";
        EXPECT_LE(stream.worstQuiet, 2.0) << stream.name;
        EXPECT_LE(stream.lastOutside, faultsUntil + 300) << stream.name << " did not come back";
        for (double t : stream.dropoutTimes) {
            std::printf("  dropout at %.3f s\n", t);
        }
        for (const FaultEffect& e : stream.effects) {
            std::printf("  %7.0f s %-16s %8.3f: off by up to %6.3f ms, within +-2 ms after %5.1f s\n",
                        e.fault.at, kindName(e.fault.kind), e.fault.value, e.worst, e.settled);
        }
        EXPECT_EQ(stream.underruns, 0u) << stream.name;
        if (id != a) {
            EXPECT_EQ(stream.dropouts, 0) << stream.name;
        }
    }
    // The overload is heard as a dropout, and nothing else is.
    const auto& overloaded = streams[a];
    EXPECT_GE(overloaded.dropouts, 1);
    for (double t : overloaded.dropoutTimes) {
        EXPECT_NEAR(t, overload, 1.0);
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
                const float rms = host_->hardware().outputLevel(uid)->rms[0];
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
