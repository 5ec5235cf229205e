/*
 * Runs OutputPlayback on the simulated host. Faults are injected at each step of opening, and each
 * step must throw its own message and release every unit, ring and I/O procedure. The tests also
 * check that the ring holds two seconds of the device's rate, that written frames reach the
 * device's recording frame for frame and are followed by zeros and counted underruns, that write()
 * accepts only what fits, that close() is final and may be repeated, and that a refused start
 * reports its status. All but the rate test use the CaptureTest fixture's host.
 */
#include "CaptureTestSupport.h"

#include <OutputPlayback.h>
#include <host/WavReader.h>

#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace audiocore;
using devicetest::CaptureTest;
using host::Faults;

namespace {

// Injected into the failing calls; each message that carries it ends with withStatus, its decimal
// value in parentheses.
constexpr OSStatus kStatus = -10851;

class OutputPlaybackTest : public CaptureTest {};

// Each step injects one fault, then constructs a playback that must throw. The checks afterwards
// prove that the fault was reached and that the half-opened playback left no unit, ring or I/O
// procedure behind.
TEST_F(OutputPlaybackTest, EachFailingOpenStepThrowsItsMessageAndLeavesNothing) {
    struct Step {
        const char* what;
        std::function<void(Faults&)> inject;
        std::string message;
        std::string uid = "usb-headset";
    };
    // Builds an injector that fails a UnitSetProperty call for property `id`; `skip` lets that
    // many matching calls succeed first, so skip 1 hits the second EnableIO set, which the
    // expected message ties to disabling input.
    auto unitSet = [](AudioUnitPropertyID id, unsigned skip = 0) {
        return [=](Faults& f) {
            f.failNext(Faults::Call::UnitSetProperty, kStatus, devicetest::match(id), 1, skip);
        };
    };
    const std::string withStatus = " (Core Audio error -10851)";
    const std::vector<Step> steps{
        {"find component", [](Faults& f) { f.failNext(Faults::Call::ComponentFindNext, kStatus); },
         "The macOS audio output unit is not available"},
        {"new instance", [](Faults& f) { f.failNext(Faults::Call::ComponentInstanceNew, kStatus); },
         "Could not create the output unit" + withStatus},
        {"enable output", unitSet(kAudioOutputUnitProperty_EnableIO), "Could not enable output" + withStatus},
        {"disable input", unitSet(kAudioOutputUnitProperty_EnableIO, 1),
         "Could not disable input" + withStatus},
        {"current device", unitSet(kAudioOutputUnitProperty_CurrentDevice),
         "Could not open USB Headset" + withStatus},
        {"read format",
         [](Faults& f) {
             f.failNext(Faults::Call::UnitGetProperty, kStatus,
                        devicetest::match(kAudioUnitProperty_StreamFormat));
         },
         "Could not read the format of USB Headset" + withStatus},
        {"no output format", [](Faults&) {}, "MacBook Pro Microphone reports no output format",
         "builtin-mic"},
        {"client format", unitSet(kAudioUnitProperty_StreamFormat),
         "Could not set the playback format" + withStatus},
        {"ring", [](Faults&) { ringcount::failNextPlaybackCreate(); },
         "Not enough memory for the playback buffers"},
        {"render callback", unitSet(kAudioUnitProperty_SetRenderCallback),
         "Could not install the playback callback" + withStatus},
        {"initialize", [](Faults& f) { f.failNext(Faults::Call::UnitInitialize, kStatus); },
         "Could not start USB Headset" + withStatus},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The microphone has no output, so it is not listed as one: describe it by hand.
        AudioOutputDevice device =
            step.uid == "builtin-mic"
                ? AudioOutputDevice{idOf("builtin-mic"), "builtin-mic", "MacBook Pro Microphone", 1, 44100,
                                    "Built-in"}
                : output(step.uid);
        // The fault is armed only now, so describing the device above cannot trigger it; "no
        // output format" arms nothing and fails only because the microphone has no output.
        step.inject(host_->faults());
        try {
            OutputPlayback playback(device);
            ADD_FAILURE() << "opened";
        } catch (const CaptureError& e) {
            EXPECT_EQ(e.description(), step.message);
        }
        // A fault still pending would mean construction failed before the call it targets, so the
        // message matched by chance.
        EXPECT_EQ(host_->faults().pending(), 0u) << "the fault was never reached";
        EXPECT_EQ(audiotoolbox::liveUnitCount(), 0u);
        EXPECT_EQ(ringcount::livePlaybackRings(), 0);
        EXPECT_EQ(host_->ioProcCount(), 0u);
    }
}

// Two seconds of frames, with halves rounded away from zero: 11025.25 × 2 = 22050.5 becomes 22051,
// while 48000 and 44100 give exactly 96000 and 88200.
TEST(OutputPlaybackRates, RingHoldsTwoSecondsRoundedHalvesAwayFromZero) {
    for (auto [rate, frames] : {std::pair{48000.0, 96000u}, {44100.0, 88200u}, {11025.25, 22051u}}) {
        host::World w;
        w.devices.push_back(devicetest::device("odd", "Odd", 'usb ', rate, {}, {2}));
        // Each rate gets its own host world with one device at that rate, started and stopped here
        // rather than by a fixture.
        dispatch::resetMainQueue();
        host::Host::start(w);
        {
            OutputPlayback playback(AudioDevices::outputDevices().at(0));
            EXPECT_EQ(ringcount::lastPlaybackCapacity(), frames) << rate;
            EXPECT_EQ(playback.sampleRate(), rate);
            EXPECT_EQ(playback.channels(), 2);
        }
        host::Host::stop();
    }
    EXPECT_EQ(ringcount::livePlaybackRings(), 0);
}

// What is written plays, frame for frame; once the ring runs dry the device hears zeros and every
// short render call counts one underrun.
TEST_F(OutputPlaybackTest, PlaysWhatIsWrittenThenSilenceCountingUnderruns) {
    // The process id keeps the recording's file name apart from that of any other test process
    // sharing the temp directory.
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / ("playback-" + std::to_string(::getpid()) + ".wav"))
            .string();
    host::World w = devicetest::captureWorld();
    w.devices[0].recordPath = path; // the USB headset, 48 kHz stereo, 512-frame cycles
    startHost(w);
    ASSERT_TRUE(host_->useVirtualTime());

    OutputPlayback playback(output("usb-headset"));
    // 9 × 512 = 4608 frames, so 192 frames are left for the tenth cycle.
    constexpr int written = 4800; // 9 whole cycles and 192 frames of the tenth
    std::vector<float> ramp(written * 2);
    // The ramp steps through 977 values in [-0.5, 0.476], so a frame played at the wrong offset
    // would not match.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i % 977) / 1000.0f - 0.5f;
    EXPECT_EQ(playback.write(ramp.data(), written), written);
    EXPECT_EQ(playback.queuedFrames(), written);
    playback.start();
    host_->advance(200'000'000);
    // 48000 × 0.2 / 512 = 18.75, so 18 whole cycles play in 200 ms. Cycles 1 to 9 are full, and
    // cycles 10 to 18 (the tenth has only 192 frames) are short, which gives 9 underruns.
    const int cycles = static_cast<int>(48000 * 0.2 / 512);
    EXPECT_EQ(playback.queuedFrames(), 0);
    EXPECT_EQ(playback.underruns(), static_cast<uint64_t>(cycles - 9));
    playback.close();
    // The device's recording is closed before its file is read back.
    host_->hardware().device("usb-headset")->closeRecording();

    std::string error;
    auto audio = host::WavReader::read(path, error);
    std::filesystem::remove(path);
    ASSERT_TRUE(audio) << error;
    ASSERT_EQ(audio->channels, 2u);
    // 18 cycles × 512 frames × 2 channels = 18432 samples: the first 9600 must be the ramp and all
    // the rest zeros.
    ASSERT_EQ(audio->samples.size(), static_cast<std::size_t>(cycles) * 512 * 2);
    EXPECT_EQ(std::vector<float>(audio->samples.begin(), audio->samples.begin() + written * 2), ramp);
    EXPECT_EQ(std::count(audio->samples.begin() + written * 2, audio->samples.end(), 0.0f),
              static_cast<long>(audio->samples.size() - written * 2));
}

TEST_F(OutputPlaybackTest, WriteTakesOnlyWhatFitsAndNothingForEmptyBlocks) {
    OutputPlayback playback(output("usb-headset"));
    std::vector<float> block(2 * 100000, 0.25f);
    // The ring holds 96000 frames at 48 kHz, so 100000 frames are cut to 96000 and the next write
    // finds no room.
    EXPECT_EQ(playback.write(block.data(), 100000), 96000);
    EXPECT_EQ(playback.write(block.data(), 10), 0);
    EXPECT_EQ(playback.queuedFrames(), 96000);
    // A fresh playback takes nothing for a zero or negative frame count.
    OutputPlayback other(output("studio-8"));
    EXPECT_EQ(other.write(block.data(), 0), 0);
    EXPECT_EQ(other.write(block.data(), -3), 0);
    EXPECT_EQ(other.queuedFrames(), 0);
}

TEST_F(OutputPlaybackTest, CloseIsFinalAndHarmlessTwice) {
    ASSERT_TRUE(host_->useVirtualTime());
    OutputPlayback playback(output("usb-headset"));
    playback.start();
    // 50 ms of virtual time with an empty ring makes every render call short, so underruns are
    // counted.
    host_->advance(50'000'000);
    EXPECT_GT(playback.underruns(), 0u);
    playback.close();
    playback.close();
    EXPECT_EQ(audiotoolbox::liveUnitCount(), 0u);
    EXPECT_EQ(ringcount::livePlaybackRings(), 0);
    std::vector<float> block(64, 0.5f);
    // After close(), write() takes nothing and the queued and underrun counts read zero.
    EXPECT_EQ(playback.write(block.data(), 32), 0);
    EXPECT_EQ(playback.queuedFrames(), 0);
    EXPECT_EQ(playback.underruns(), 0u);
    try {
        playback.start();
        ADD_FAILURE() << "started after close";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.description(), "The playback was closed");
    }
}

TEST_F(OutputPlaybackTest, FailedStartCarriesTheStatus) {
    OutputPlayback playback(output("studio-8"));
    // The start failure's message names the device's display name and the injected status.
    host_->faults().failNext(Faults::Call::OutputUnitStart, kStatus);
    try {
        playback.start();
        ADD_FAILURE() << "started";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.description(), "Could not start playing to Studio 8 (Core Audio error -10851)");
    }
}

} // namespace
