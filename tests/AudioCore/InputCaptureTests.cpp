/*
 * Tests InputCapture against the simulated host that CaptureTest starts for each test: how each
 * failing step of opening reports itself, the ring it sizes from the device's rate, the samples it
 * delivers, and what close, start and destruction leave behind. Most tests turn on virtual time,
 * so device cycles run only inside host_->advance and what a read returns can be predicted
 * exactly. Faults are armed on the host before the call they target, and every test ends with the
 * fixture's check that no unit, ring or I/O procedure is still alive.
 */
#include "CaptureTestSupport.h"

#include <InputCapture.h>
#include <OutputPlayback.h>
#include <host/SignalGenerator.h>

#include <functional>
#include <vector>

using namespace audiocore;
using devicetest::CaptureTest;
using host::Faults;

namespace {

// One status used for every injected failure, so each expected message can end with the same
// suffix.
constexpr OSStatus kStatus = -10851;

TEST(CaptureErrorTest, DescriptionCarriesTheStatusOnlyWhenThereIsOne) {
    EXPECT_EQ(CaptureError("Could not enable input").description(), "Could not enable input");
    // A status of 0 is treated like no status: the text gets no suffix.
    EXPECT_EQ(CaptureError("Could not enable input", 0).description(), "Could not enable input");
    EXPECT_EQ(CaptureError("Could not enable input", -10851).description(),
              "Could not enable input (Core Audio error -10851)");
    // A four-character constant is printed as its unsigned integer value, not as characters.
    EXPECT_EQ(CaptureError("Could not open X", 'what').description(),
              "Could not open X (Core Audio error 2003329396)");
    EXPECT_STREQ(CaptureError("m", -1).what(), "m (Core Audio error -1)");
}

class InputCaptureTest : public CaptureTest {};

// Every step of opening fails in turn; each throws its own text and leaves no unit, ring or I/O
// procedure behind.
TEST_F(InputCaptureTest, EachFailingOpenStepThrowsItsMessageAndLeavesNothing) {
    struct Step {
        const char* what;
        std::function<void(Faults&)> inject;
        std::string message;
        std::string uid = "builtin-mic";
    };
    // skip lets that many earlier matching calls through. EnableIO is set twice while opening, so
    // skip 1 leaves the first (enable input) alone and fails the second (disable output).
    auto unitSet = [](AudioUnitPropertyID id, unsigned skip = 0) {
        return [=](Faults& f) {
            f.failNext(Faults::Call::UnitSetProperty, kStatus, devicetest::match(id), 1, skip);
        };
    };
    const std::string name = "MacBook Pro Microphone";
    const std::string withStatus = " (Core Audio error -10851)";
    const std::vector<Step> steps{
        {"find component", [](Faults& f) { f.failNext(Faults::Call::ComponentFindNext, kStatus); },
         "The macOS audio input unit is not available"},
        {"new instance", [](Faults& f) { f.failNext(Faults::Call::ComponentInstanceNew, kStatus); },
         "Could not create the input unit" + withStatus},
        {"enable input", unitSet(kAudioOutputUnitProperty_EnableIO), "Could not enable input" + withStatus},
        {"disable output", unitSet(kAudioOutputUnitProperty_EnableIO, 1),
         "Could not disable output" + withStatus},
        {"current device", unitSet(kAudioOutputUnitProperty_CurrentDevice),
         "Could not open " + name + withStatus},
        {"read format",
         [](Faults& f) {
             f.failNext(Faults::Call::UnitGetProperty, kStatus,
                        devicetest::match(kAudioUnitProperty_StreamFormat));
         },
         "Could not read the format of " + name + withStatus},
        {"no input format", [](Faults&) {}, "MacBook Pro Speakers reports no input format", "speakers"},
        {"client format", unitSet(kAudioUnitProperty_StreamFormat),
         "Could not set the capture format" + withStatus},
        {"frames per slice", unitSet(kAudioUnitProperty_MaximumFramesPerSlice),
         "Could not size the capture buffers" + withStatus},
        {"ring", [](Faults&) { ringcount::failNextCaptureCreate(); },
         "Not enough memory for the capture buffers"},
        {"input callback", unitSet(kAudioOutputUnitProperty_SetInputCallback),
         "Could not install the capture callback" + withStatus},
        {"initialize", [](Faults& f) { f.failNext(Faults::Call::UnitInitialize, kStatus); },
         "Could not start " + name + withStatus},
    };
    // The steps run in one test, one after another, so the checks after each step also prove that
    // the failures before it released everything.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The speakers have no input, so they are not listed as one: describe them by hand.
        AudioInputDevice device =
            step.uid == "speakers"
                ? AudioInputDevice{idOf("speakers"), "speakers", "MacBook Pro Speakers", 2, 48000, "Built-in"}
                : input(step.uid);
        // Armed just before the constructor, so the fault hits this open and nothing earlier.
        step.inject(host_->faults());
        try {
            InputCapture capture(device);
            ADD_FAILURE() << "opened";
        } catch (const CaptureError& e) {
            EXPECT_EQ(e.description(), step.message);
        }
        // A fault still pending means the open failed, or succeeded, before reaching the call
        // under test, so the message would not prove anything.
        EXPECT_EQ(host_->faults().pending(), 0u) << "the fault was never reached";
        EXPECT_EQ(audiotoolbox::liveUnitCount(), 0u);
        EXPECT_EQ(ringcount::liveCaptureRings(), 0);
        EXPECT_EQ(host_->ioProcCount(), 0u);
    }
}

TEST_F(InputCaptureTest, OpensAtTheHardwareFormatWithATenSecondRing) {
    InputCapture mic(input("builtin-mic"));
    EXPECT_EQ(mic.sampleRate(), 44100.0);
    EXPECT_EQ(mic.channels(), 1);
    // Ten seconds at the device's rate: 44100 × 10 = 441000 frames.
    EXPECT_EQ(ringcount::lastCaptureCapacity(), 441000u);
    EXPECT_EQ(mic.device().uid, "builtin-mic");
    InputCapture studio(input("studio-8"));
    EXPECT_EQ(studio.sampleRate(), 96000.0);
    // The studio's two input streams of 2 and 6 channels are joined into 8.
    EXPECT_EQ(studio.channels(), 8);
    EXPECT_EQ(ringcount::lastCaptureCapacity(), 960000u);
    EXPECT_EQ(audiotoolbox::liveUnitCount(), 2u);
    EXPECT_EQ(audiotoolbox::runningUnitCount(), 0u) << "nothing runs before start()";
}

TEST(InputCaptureRates, RingCapacityRoundsHalvesAwayFromZero) {
    // 22050.05 × 10 = 220500.5 frames, which rounds up to 220501; the other two rates give whole
    // numbers.
    for (auto [rate, frames] : {std::pair{48000.0, 480000u}, {44100.0, 441000u}, {22050.05, 220501u}}) {
        host::World w;
        w.devices.push_back(devicetest::device("odd", "Odd", 'usb ', rate, {2}, {}));
        dispatch::resetMainQueue();
        // Each rate gets its own host with a single device, so at(0) below is that device.
        host::Host::start(w);
        {
            InputCapture capture(AudioDevices::inputDevices().at(0));
            EXPECT_EQ(ringcount::lastCaptureCapacity(), frames) << rate;
            EXPECT_EQ(capture.sampleRate(), rate);
        }
        // The capture's scope has already closed, so nothing it opened is still alive when the
        // host stops.
        host::Host::stop();
    }
    EXPECT_EQ(ringcount::liveCaptureRings(), 0);
}

// The ring receives the device's own signal, sample for sample and channel for channel, at the
// device's rate: a mono microphone at 44.1 kHz and an interface with streams of 2 and 6 channels.
TEST_F(InputCaptureTest, DeliversTheDeviceSignalSampleForSample) {
    ASSERT_TRUE(host_->useVirtualTime());
    for (const char* uid : {"builtin-mic", "studio-8"}) {
        SCOPED_TRACE(uid);
        InputCapture capture(input(uid));
        capture.start();
        EXPECT_EQ(audiotoolbox::runningUnitCount(), 1u);
        // 250 ms of virtual time in nanoseconds.
        host_->advance(250'000'000);

        const int channels = capture.channels();
        // Room for a whole second of frames, far more than 250 ms can deliver, so one read drains
        // everything.
        std::vector<float> got(static_cast<std::size_t>(capture.sampleRate()) * channels);
        const int frames = capture.read(got.data(), static_cast<int>(got.size() / channels));
        // Only whole 512-frame cycles are delivered. At 44.1 kHz, 11025 frames is 21.5 cycles, so
        // 21 × 512 = 10752 frames arrive; the studio gives 24000 / 512 = 46.875, so 46 cycles or
        // 23552 frames.
        const int cycles = static_cast<int>(capture.sampleRate() * 0.25 / 512);
        EXPECT_EQ(frames, cycles * 512);

        // A generator built from the same configuration as the device recomputes each sample, so
        // the comparison can be exact float equality.
        const host::SignalGenerator signal(host_->hardware().device(uid)->config().input);
        int mismatches = 0;
        for (int j = 0; j < frames; ++j)
            for (int c = 0; c < channels; ++c)
                mismatches += got[static_cast<std::size_t>(j) * channels + c] !=
                              signal.sample(static_cast<UInt32>(c), j, capture.sampleRate());
        EXPECT_EQ(mismatches, 0);
        // A second read finds nothing, so the first one took every frame.
        EXPECT_EQ(capture.read(got.data(), 100), 0) << "the ring is drained";
        capture.close();
    }
}

// The widest device a world file may describe, 128 channels in each direction in two streams of 64: its
// capture takes every channel, sample for sample, and its
// playback opens as wide.
TEST(InputCaptureWidth, TheWidestDeviceAWorldAllowsOpensWithEveryChannel) {
    const host::World w =
        host::World::fromJson(R"({"devices": [{"uid": "wide", "name": "Wide", "input": {"streams": [64, 64],
        "signal": {"type": "noise", "seed": 5}}, "output": {"streams": [64, 64]}}]})");
    dispatch::resetMainQueue();
    // Uses no fixture: the wide world is started here and stopped by hand below.
    const auto h = host::Host::start(w);
    ASSERT_TRUE(h->useVirtualTime());
    {
        InputCapture capture(AudioDevices::inputDevices().at(0));
        ASSERT_EQ(capture.channels(), 128);
        capture.start();
        // 50 ms at 48 kHz is 2400 frames, so at least one full 512-frame cycle must have arrived.
        h->advance(50'000'000);
        const int channels = capture.channels();
        std::vector<float> got(4096 * static_cast<std::size_t>(channels));
        const int frames = capture.read(got.data(), 4096);
        EXPECT_GE(frames, 512);
        const host::SignalGenerator signal(h->hardware().device("wide")->config().input);
        int mismatches = 0;
        for (int j = 0; j < frames; ++j)
            for (int c = 0; c < channels; ++c)
                mismatches += got[static_cast<std::size_t>(j) * channels + c] !=
                              signal.sample(static_cast<UInt32>(c), j, 48000);
        EXPECT_EQ(mismatches, 0);
        // The playback opens on the same device while the capture is still open.
        OutputPlayback playback(AudioDevices::outputDevices().at(0));
        EXPECT_EQ(playback.channels(), 128);
    }
    // Both objects left scope before the host stops, so the ring counts below must be back to
    // zero.
    host::Host::stop();
    dispatch::resetMainQueue();
    EXPECT_EQ(ringcount::liveCaptureRings(), 0);
    EXPECT_EQ(ringcount::livePlaybackRings(), 0);
}

TEST_F(InputCaptureTest, ReadNeverReturnsMoreThanAsked) {
    ASSERT_TRUE(host_->useVirtualTime());
    InputCapture capture(input("studio-8"));
    capture.start();
    host_->advance(50'000'000);
    // Eight channels × 300 frames of -1, followed by one sentinel frame of -7.
    std::vector<float> buffer(8 * 300, -1.0f);
    std::vector<float> sentinel(8, -7.0f);
    buffer.insert(buffer.end(), sentinel.begin(), sentinel.end());
    // Data from 50 ms is more than 300 frames, so the read is capped at the requested count.
    EXPECT_EQ(capture.read(buffer.data(), 300), 300);
    // The read did not touch the frame just past the requested 300.
    EXPECT_EQ(std::vector<float>(buffer.end() - 8, buffer.end()), sentinel);
    EXPECT_EQ(capture.read(buffer.data(), 0), 0);
    // A negative count is treated like zero.
    EXPECT_EQ(capture.read(buffer.data(), -5), 0);
}

TEST_F(InputCaptureTest, CloseIsFinalAndHarmlessTwice) {
    ASSERT_TRUE(host_->useVirtualTime());
    InputCapture capture(input("usb-headset"));
    capture.start();
    host_->advance(20'000'000);
    capture.close();
    EXPECT_EQ(audiotoolbox::liveUnitCount(), 0u);
    EXPECT_EQ(ringcount::liveCaptureRings(), 0);
    // A second close must not throw or release anything twice.
    capture.close();
    float buffer[64];
    EXPECT_EQ(capture.read(buffer, 32), 0);
    try {
        // Once closed, a capture cannot be started again; it throws instead.
        capture.start();
        ADD_FAILURE() << "started after close";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.description(), "The capture was closed");
    }
    // Still described as opened.
    EXPECT_EQ(capture.sampleRate(), 48000.0);
    EXPECT_EQ(capture.channels(), 2);
}

TEST_F(InputCaptureTest, FailedStartCarriesTheStatusAndKeepsTheCaptureUsable) {
    InputCapture capture(input("usb-headset"));
    // Only the first OutputUnitStart fails; the retry below succeeds on the same object.
    host_->faults().failNext(Faults::Call::OutputUnitStart, kStatus);
    try {
        capture.start();
        ADD_FAILURE() << "started";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.description(), "Could not start recording from USB Headset (Core Audio error -10851)");
    }
    capture.start();
    EXPECT_EQ(audiotoolbox::runningUnitCount(), 1u);
}

TEST_F(InputCaptureTest, DestructionClosesAsAMixInput) {
    ASSERT_TRUE(host_->useVirtualTime());
    {
        // Owned through its MixInput base, so the release below must happen through that base's
        // destructor.
        std::shared_ptr<MixInput> in = std::make_shared<InputCapture>(input("builtin-mic"));
        in->start();
        host_->advance(20'000'000);
    }
    EXPECT_EQ(audiotoolbox::liveUnitCount(), 0u);
    EXPECT_EQ(ringcount::liveCaptureRings(), 0);
}

TEST_F(InputCaptureTest, UnpluggedDeviceCannotBeOpened) {
    const AudioInputDevice headset = input("usb-headset");
    host_->hardware().unplug("usb-headset");
    try {
        InputCapture capture(headset);
        ADD_FAILURE() << "opened";
    } catch (const CaptureError& e) {
        // Only the prefix is checked, since the status the unplugged device produces is not fixed
        // by the test.
        EXPECT_EQ(e.description().rfind("Could not open USB Headset (Core Audio error ", 0), 0u)
            << e.description();
    }
}

} // namespace
