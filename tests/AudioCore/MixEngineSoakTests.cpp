// A running engine under a seeded storm of faults and edits in virtual time: devices unplugged and
// replugged, rates changed, cycles late or skipped, sample times jumping, buffer sizes changing, sources
// and outputs added, edited and removed, recordings started, paused, resumed and stopped. Afterwards it must
// still mix, every recording must be a valid file, and nothing may be left alive once the engine is gone.
#include "CaptureError.h"
#include "MixEngineDeviceSupport.h"
#include "WavError.h"

#include <host/ProcessModel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace audiocore;
using namespace mixdevicetest;

namespace {

// Fault picks for input and output devices draw from these lists; mic-44k1 is named only among
// inputs and speakers-96k only among outputs, so faults aimed at inputs never reach the speakers
// and vice versa.
const std::vector<std::string> inputUIDs{"usb-headset", "mic-44k1", "studio"};
const std::vector<std::string> outputUIDs{"usb-headset", "speakers-96k", "studio"};
const std::vector<double> rates{44100, 48000, 88200, 96000};

const std::string player = "com.example.player";
const std::string browser = "com.example.browser";

// Four devices and two playing apps; every UID here appears in at least one of the lists above, so
// each fault lands on a device that exists.
host::World soakWorld() {
    host::World world;
    world.apps.push_back(playingApp(player, 330));
    world.apps.push_back(playingApp(browser, 330, {"renderer"}, "renderer"));
    world.devices.push_back(deviceConfig("usb-headset", 48000, {2}, {2}, +80));
    world.devices.push_back(deviceConfig("mic-44k1", 44100, {1}, {}, -200));
    world.devices.push_back(deviceConfig("speakers-96k", 96000, {}, {2}, +120));
    world.devices.push_back(deviceConfig("studio", 48000, {2, 6}, {4}, -50));
    return world;
}

// Each fault is drawn from one generator, so with its fixed seed the storm repeats exactly from
// run to run, as long as every case draws the same values in the same order.
class MixEngineSoakTest : public EngineOnHost {
protected:
    void SetUp() override { startHost(soakWorld()); }

    // Draws an index uniformly from 0 to size minus 1, so values must not be empty; the any*
    // helpers below return nullopt before calling it on an empty list.
    template <typename T>
    const T& pick(const std::vector<T>& values) {
        return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
    }
    std::optional<Uuid> anySource() {
        const auto sources = engine_->snapshot().sources;
        if (sources.empty()) {
            return std::nullopt;
        }
        return pick(sources).id;
    }
    std::optional<Uuid> anyOutput() {
        const auto outputs = engine_->snapshot().outputs;
        if (outputs.empty()) {
            return std::nullopt;
        }
        return pick(outputs).id;
    }
    // Only recorders take the recording calls, so this filters the snapshot's outputs by kind
    // rather than picking from all of them.
    std::optional<Uuid> anyRecorder() {
        std::vector<Uuid> recorders;
        for (const auto& o : engine_->snapshot().outputs) {
            if (o.kind == MixOutputKind::recorder) {
                recorders.push_back(o.id);
            }
        }
        if (recorders.empty()) {
            return std::nullopt;
        }
        return pick(recorders);
    }

    // One random fault or edit; the kind is returned for the tally.
    int throwOne() {
        // Twenty-three kinds, 0 to 22, one per switch case; over 1700 throws each kind is expected
        // about 1700 / 23 ≈ 74 times, which the tally check later needs to stay above 40.
        const int kind = std::uniform_int_distribution<int>(0, 22)(random);
        const std::vector<std::string> anyDevice{"usb-headset", "mic-44k1", "studio", "speakers-96k"};
        try {
            switch (kind) {
            case 0:
                host_->hardware().unplug(pick(inputUIDs));
                break;
            case 1:
                host_->hardware().replug(pick(outputUIDs));
                host_->hardware().replug(pick(inputUIDs));
                break;
            case 2:
                host_->hardware().setNominalRate(pick(outputUIDs), pick(rates));
                break;
            case 3:
                host_->hardware().setDriftPpm(pick(inputUIDs),
                                              std::uniform_real_distribution<double>(-300, 300)(random));
                break;
            case 4:
                // pick is called again for each listed device, so each comparison uses a fresh
                // draw: this adds one source or none, and the number of draws it takes varies.
                for (const auto& device : AudioDevices::inputDevices()) {
                    if (device.uid == pick(inputUIDs)) {
                        engine_->addSource(device);
                        break;
                    }
                }
                break;
            case 5:
                for (const auto& device : AudioDevices::outputDevices()) {
                    if (device.uid == pick(outputUIDs)) {
                        engine_->addOutput(device);
                        break;
                    }
                }
                break;
            case 6:
                // The caps keep the tone and recorder adds from growing the patch without bound;
                // sources and outputs added by other cases are not capped here.
                if (engine_->snapshot().sources.size() < 6) {
                    engine_->addTone(std::uniform_real_distribution<double>(50, 5000)(random), -18);
                }
                if (engine_->snapshot().outputs.size() < 6) {
                    engine_->addRecorder("Recorder");
                }
                break;
            case 7:
                if (auto s = anySource()) {
                    engine_->removeSource(*s);
                }
                break;
            case 8:
                if (auto o = anyOutput()) {
                    engine_->removeOutput(*o);
                }
                break;
            case 9:
                if (auto s = anySource(); s) {
                    if (auto o = anyOutput()) {
                        engine_->connect(*s, *o);
                    }
                }
                break;
            case 10:
                if (auto s = anySource()) {
                    engine_->setGain(*s, std::uniform_real_distribution<double>(-70, 12)(random));
                    // Channel choices include -1 and large indices, and moves include negative and
                    // far positions, so the engine is also handed requests outside the patch's
                    // ranges.
                    engine_->setSourceChannels(
                        *s, {pick(std::vector<int>{-1, 0, 1, 5}), pick(std::vector<int>{0, 1, 7})});
                    engine_->moveSource(*s, pick(std::vector<int>{-3, 0, 2, 40}));
                    engine_->setMuted(*s, pick(std::vector<int>{0, 1}) == 1);
                }
                break;
            case 11:
                if (auto o = anyOutput()) {
                    engine_->setOutputGain(*o, std::uniform_real_distribution<double>(-70, 6)(random));
                    engine_->setOutputChannels(*o, {pick(std::vector<int>{0, 1, 2, 3, 9})});
                    engine_->setOutputMuted(*o, pick(std::vector<int>{0, 0, 1}) == 1);
                    engine_->moveOutput(*o, pick(std::vector<int>{-1, 1, 30}));
                }
                break;
            case 12:
                if (auto r = anyRecorder()) {
                    files.push_back(engine_->startRecording(
                        *r, folder_,
                        pick(std::vector<SampleFormat>{SampleFormat::int24, SampleFormat::float32})));
                }
                break;
            case 13:
                if (auto r = anyRecorder()) {
                    engine_->pauseRecording(*r);
                }
                break;
            case 14:
                if (auto r = anyRecorder()) {
                    engine_->resumeRecording(*r);
                }
                break;
            case 15:
                if (auto r = anyRecorder()) {
                    engine_->stopRecording(*r);
                }
                break;
            case 16: { // an app quits and starts again, perhaps with its helper
                const std::string bundleID = pick(std::vector<std::string>{player, browser});
                host_->processes().quitApp(bundleID);
                // The app stays away for 0 to 300 steps of 3 ms, 0 to 0.9 s, so sources bound to
                // it meet both a brief gap and a long one.
                run(std::uniform_int_distribution<int>(0, 300)(random) * 0.003);
                host_->processes().startApp(bundleID);
                if (bundleID == browser) {
                    host_->processes().startHelper(browser, "renderer");
                }
                break;
            }
            case 17:
                if (engine_->snapshot().sources.size() < 8) {
                    const std::string bundleID = pick(std::vector<std::string>{player, browser});
                    // Past eight sources no more app sources are added; the case edits an existing
                    // source's mute-original flag instead.
                    engine_->addAppSource(bundleID, bundleID, pick(std::vector<int>{0, 1}) == 1);
                } else if (auto s = anySource()) {
                    engine_->setMuteOriginal(*s, pick(std::vector<int>{0, 1}) == 1);
                }
                break;
            case 18:
                host_->processes().permissions().setSystemAudioRecordingAllowed(
                    pick(std::vector<int>{0, 1, 1}) == 1);
                if (pick(std::vector<int>{0, 1}) == 1) {
                    engine_->addSystemAudio(false);
                }
                break;
            case 19: // a device under load: a cycle comes late
                host_->hardware().delayNextCycle(
                    pick(anyDevice), std::uniform_int_distribution<uint64_t>(1, 80)(random) * 1'000'000);
                break;
            case 20:
                host_->hardware().skipCycles(pick(anyDevice),
                                             std::uniform_int_distribution<UInt32>(1, 8)(random));
                break;
            case 21:
                host_->hardware().jumpSampleTime(
                    pick(anyDevice), std::uniform_int_distribution<int64_t>(-100000, 100000)(random));
                break;
            case 22: // 8192 is more than an output unit renders at once: that output falls silent
                // The sizes run from far below to beyond what one render takes, so each device may
                // switch between tiny and oversized buffers during the storm.
                host_->hardware().setBufferFrames(
                    pick(anyDevice),
                    pick(std::vector<UInt32>{16, 64, 128, 256, 512, 1024, 2048, 4096, 8192}));
                break;
            }
        } catch (const CaptureError&) {
            // A user's request on a device that is gone or unplugged fails with a message: fine.
        } catch (const WavError& error) {
            // A WavError is accepted only when a random start hits a recorder that is already
            // recording; any other description fails the test, and other exception types leave
            // throwOne and fail it.
            EXPECT_EQ(error.description(), "Already recording");
        }
        return kind;
    }

    std::mt19937 random{20261216};
    std::vector<std::filesystem::path> files;
};

// Each round throws one fault, then runs 3 to 300 ms of virtual time before reading the counters.
TEST_F(MixEngineSoakTest, SurvivesAThousandRandomFaults) {
    engine_->addTone(440, -18);
    engine_->addRecorder("Recorder");
    std::map<int, int> tally;
    // What the storm did to the streams: dropouts and underruns as each stream last counted them, and
    // the range of latency the snapshots showed.
    std::map<Uuid, int64_t> dropouts;
    std::map<Uuid, uint64_t> underruns;
    double minLatency = 1e9, maxLatency = 0;
    for (int i = 0; i < 1700; ++i) {
        ++tally[throwOne()];
        run(std::uniform_int_distribution<int>(1, 100)(random) * 0.003);
        for (const auto& s : engine_->snapshot().sources) {
            // Counters are overwritten each round, so each stream keeps the last value it
            // reported, and a removed stream keeps the count it had before removal.
            dropouts[s.id] = s.dropouts;
            // Tones and disconnected sources are left out so the latency range reflects only live
            // captured streams.
            if (s.connected && s.kind != MixSourceKind::tone) {
                minLatency = std::min(minLatency, s.latencyMS);
                maxLatency = std::max(maxLatency, s.latencyMS);
            }
        }
        for (const auto& o : engine_->snapshot().outputs) {
            underruns[o.id] = o.underruns;
        }
    }
    // A kind that drew 40 or fewer times would leave that fault barely exercised.
    for (const auto& [kind, count] : tally) {
        EXPECT_GT(count, 40) << "fault kind " << kind;
    }
    int64_t allDropouts = 0;
    uint64_t allUnderruns = 0;
    for (const auto& [id, n] : dropouts) {
        allDropouts += n;
    }
    for (const auto& [id, n] : underruns) {
        allUnderruns += n;
    }
    std::printf("%zu sources and %zu outputs over the storm: %lld dropouts, %llu underruns, source latency "
                "%.2f ... %.2f ms\n",
                dropouts.size(), underruns.size(), static_cast<long long>(allDropouts),
                static_cast<unsigned long long>(allUnderruns), minLatency, maxLatency);

    // Every device plugged in again (at whatever rate it now runs): the engine mixes and has repaired
    // every device source and output.
    for (const auto& uid : {"usb-headset", "mic-44k1", "studio", "speakers-96k"}) {
        // Replug runs after all faults, so each device is back whatever rate or buffer it was left
        // at; permission and the apps return too, so app and system sources can also reconnect.
        host_->hardware().replug(uid);
    }
    host_->processes().permissions().setSystemAudioRecordingAllowed(true);
    host_->processes().startApp(player);
    host_->processes().startApp(browser);
    host_->processes().startHelper(browser, "renderer");
    // At -6 dBFS the tone peaks near 0.5 (10^(-6/20) ≈ 0.501), which is why the recorder's peak
    // must exceed 0.4.
    const Uuid tone = engine_->addTone(1000, -6);
    const Uuid recorder = engine_->addRecorder("Check");
    engine_->connect(tone, recorder);
    files.push_back(engine_->startRecording(recorder, folder_, SampleFormat::float32));
    run(2.0);
    const MixSnapshot snap = engine_->snapshot();
    for (const auto& o : snap.outputs) {
        if (o.id == recorder) {
            // Two seconds of virtual time must reach the file within 10 ms, so the recorder must
            // not have dropped or padded time after the storm.
            EXPECT_NEAR(o.recordedSeconds, 2.0, 0.01);
            EXPECT_GT(o.peak[0], 0.4f);
        }
        if (o.kind == MixOutputKind::device) {
            // Recorders are not devices and are skipped; every device output must have been
            // reopened once its device came back.
            EXPECT_TRUE(o.connected) << o.name << " is plugged in and must have been reopened";
        }
    }
    // Every source of any kind must be connected again, including app and system-audio sources.
    for (const auto& s : snap.sources) {
        EXPECT_TRUE(s.connected) << s.name;
    }

    engine_->stop(); // finishes every open recording
    for (const auto& file : files) {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr) << file;
        unsigned char header[36];
        // A file shorter than 36 bytes fails here before the format byte is read.
        ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
        std::fclose(f);
        // Byte 20 is where a WAV fmt chunk's format tag starts when that chunk follows the RIFF
        // header directly; 3 is the float tag and bytes FE FF are the extensible tag, and both are
        // treated as float here.
        const bool isFloat = header[20] == 3 || (header[20] == 0xFE && header[21] == 0xFF);
        EXPECT_TRUE(wavFrames(file, isFloat ? 8 : 6)) << file << " is not a valid WAV file";
    }
    // Only starts that returned a path were recorded; a start that threw never reached push_back,
    // so more than 20 means many recordings really began.
    EXPECT_GT(files.size(), 20u);
}

} // namespace
