// I/O cycles run by the plug-in host: the loop from output clients to recording clients by sample
// time, the volume and mute of the kit's default processing, and start/stop of I/O.
#include "TestBundle.h"

#include <AudioServerPlugIn/PlugInDevice.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace testbundle;
using pluginhost::PlugIn;
using pluginhost::PlugInDevice;
using pluginhost::PlugInHost;

namespace {

constexpr UInt32 frames = 512;
constexpr UInt32 playerID = 1, recorderA = 2, recorderB = 3;

// Every test starts with one device from a single loaded bundle and three clients whose I/O is
// already started, so a test only has to run cycles or change controls.
class PlugInIOTest : public ::testing::Test {
protected:
    // Each client is added with process ID 100 plus its client ID. The two-channel checks matter
    // because cycle() lays out interleaved stereo buffers of frames * 2 samples.
    void SetUp() override {
        root.addBundle();
        ASSERT_EQ(host.load(), 1u);
        plugIn = host.plugIn(bundleID);
        device = std::make_unique<PlugInDevice>(*plugIn, plugIn->devices().at(0));
        ASSERT_EQ(device->outputChannels(), 2u);
        ASSERT_EQ(device->inputChannels(), 2u);
        for (UInt32 id : {playerID, recorderA, recorderB}) {
            ASSERT_EQ(device->addClient(id, 100 + static_cast<pid_t>(id), "com.example.app"), noErr);
            ASSERT_EQ(device->startIO(id), noErr);
        }
    }

    // The ramp a player plays at output sample time t: distinct per sample, within -1...1.
    static Float32 ramp(SInt64 t, UInt32 channel) {
        // For example, t = 1001 on channel 1 gives (1 * 2 + 1) / 4096 = 3/4096. The largest value
        // is 1999/4096, about 0.49. Every value is a small multiple of 1/4096, which a Float32
        // holds exactly, so looped samples can be compared with exact equality. Values repeat
        // every 1000 samples.
        return static_cast<Float32>((t % 1000) * 2 + channel) / 4096.0f;
    }

    // One cycle: the player plays the ramp at `outputTime`, both recorders record at `inputTime`.
    void cycle(SInt64 outputTime, SInt64 inputTime, std::vector<Float32>& a, std::vector<Float32>& b,
               bool play = true) {
        std::vector<Float32> out(frames * 2);
        for (UInt32 i = 0; i < frames; ++i)
            for (UInt32 c = 0; c < 2; ++c)
                out[i * 2 + c] = ramp(outputTime + i, c);
        // -9 lies outside the ramp's range, so a sample the device never writes shows up as a
        // mismatch instead of passing for silence.
        a.assign(frames * 2, -9.0f);
        b.assign(frames * 2, -9.0f);
        // These arrays point into local vectors and are only valid for the runIOCycle call below.
        const PlugInDevice::ClientOutput outputs[] = {{playerID, out.data()}};
        const PlugInDevice::ClientInput inputs[] = {{recorderA, a.data()}, {recorderB, b.data()}};
        PlugInDevice::Cycle c;
        c.frameCount = frames;
        c.outputSampleTime = static_cast<Float64>(outputTime);
        c.inputSampleTime = static_cast<Float64>(inputTime);
        c.outputs = outputs;
        // With play false, no client hands output this cycle, but both recorders still read.
        c.outputCount = play ? 1 : 0;
        c.inputs = inputs;
        c.inputCount = 2;
        // A failed ASSERT here only returns from this helper; the calling test goes on running.
        ASSERT_EQ(device->runIOCycle(c), noErr);
    }

    // Sets the property on the device's first control of the given class, in global scope on the
    // main element.
    void setProperty(AudioClassID controlClass, AudioObjectPropertySelector selector, const void* data,
                     UInt32 size) {
        const AudioObjectID c = control(*plugIn, device->deviceID(), controlClass);
        ASSERT_EQ(plugIn->setPropertyData(c, address(selector), 0, nullptr, size, data), noErr);
    }

    Root root;
    PlugInHost host{root.path()};
    PlugIn* plugIn = nullptr;
    std::unique_ptr<PlugInDevice> device;
};

TEST_F(PlugInIOTest, RampLoopsToEveryRecorderSampleForSample) {
    std::vector<Float32> a, b;
    // The recorders' input runs one buffer behind the output, as a server's does.
    for (SInt64 k = 0; k < 8; ++k) {
        // Cycle 0 reads sample times -512 to -1, which come back as zeros because nothing was
        // played before time 0. Cycle 1 reads times 0 to 511, which is exactly what cycle 0
        // played.
        cycle(k * frames, (k - 1) * frames, a, b);
        // Both recorders read the same sample times, so they must get identical buffers.
        EXPECT_EQ(a, b) << "cycle " << k;
        for (UInt32 i = 0; i < frames; ++i) {
            const SInt64 t = (k - 1) * frames + i;
            for (UInt32 c = 0; c < 2; ++c)
                ASSERT_EQ(a[i * 2 + c], t < 0 ? 0.0f : ramp(t, c)) << "cycle " << k << " frame " << i;
        }
    }
}

TEST_F(PlugInIOTest, VolumeScalesAndLimitsAndMuteSilences) {
    const Float32 half = 0.5f;
    setProperty(kAudioVolumeControlClassID, kAudioLevelControlPropertyScalarValue, &half, sizeof half);
    const AudioObjectID volume = control(*plugIn, device->deviceID(), kAudioVolumeControlClassID);
    // The scalar 0.5 is expected to read back as -48 dB. The gain is then 10^(-48/20), about
    // 0.00398.
    const Float32 db = read<Float32>(*plugIn, volume, address(kAudioLevelControlPropertyDecibelValue));
    EXPECT_FLOAT_EQ(db, -48.0f);
    const Float32 gain = std::pow(10.0f, db / 20.0f);

    std::vector<Float32> a, b;
    // Input and output share time 0, so this passes only if the output written in this cycle is
    // visible to the reads in the same cycle.
    cycle(0, 0, a, b);
    // Sample index i holds frame i / 2 on channel i % 2. For example, i = 5 is frame 2, channel 1.
    for (UInt32 i = 0; i < frames * 2; ++i)
        ASSERT_FLOAT_EQ(a[i], ramp(i / 2, i % 2) * gain) << i;

    const UInt32 on = 1;
    setProperty(kAudioMuteControlClassID, kAudioBooleanControlPropertyValue, &on, sizeof on);
    // The recorder reads the frames written in this same cycle while mute is on, and they must be
    // all zeros.
    cycle(frames, frames, a, b);
    EXPECT_EQ(a, std::vector<Float32>(frames * 2, 0.0f));
}

TEST_F(PlugInIOTest, TheMixOfTwoPlayersIsLimitedToFullScale) {
    // Each of the two players plays 0.75, so the sum is 1.5, yet every recorded sample must be
    // exactly 1.0.
    std::vector<Float32> loud(frames * 2, 0.75f);
    std::vector<Float32> in(frames * 2);
    ASSERT_EQ(device->addClient(9, 9, "com.example.second"), noErr);
    ASSERT_EQ(device->startIO(9), noErr);
    const PlugInDevice::ClientOutput outputs[] = {{playerID, loud.data()}, {9, loud.data()}};
    const PlugInDevice::ClientInput inputs[] = {{recorderA, in.data()}};
    PlugInDevice::Cycle c;
    c.frameCount = frames;
    c.outputs = outputs;
    c.outputCount = 2;
    c.inputs = inputs;
    c.inputCount = 1;
    ASSERT_EQ(device->runIOCycle(c), noErr);
    EXPECT_EQ(in, std::vector<Float32>(frames * 2, 1.0f));
}

TEST_F(PlugInIOTest, OnlyTheFirstStartResetsTheDevice) {
    std::vector<Float32> a, b;
    // This first cycle plays the ramp at sample times 0 to 511.
    cycle(0, 0, a, b);
    // A later client's start keeps what was played.
    ASSERT_EQ(device->addClient(7, 7, ""), noErr);
    ASSERT_EQ(device->startIO(7), noErr);
    // Reading back time 0 with no output this cycle still returns cycle 0's ramp. a[2] is frame 1
    // on channel 0, so it holds ramp(1, 0) = 2/4096.
    cycle(frames, 0, a, b, false);
    EXPECT_EQ(a[2], ramp(1, 0));
    // All stop, one starts again: the earlier sound is gone.
    for (UInt32 id : {playerID, recorderA, recorderB, 7u})
        ASSERT_EQ(device->stopIO(id), noErr);
    // The player was already stopped in the loop above, so a second stop reports that the device
    // is not running.
    EXPECT_EQ(device->stopIO(playerID), kAudioHardwareNotRunningError);
    ASSERT_EQ(device->startIO(recorderA), noErr);
    // recorderB is still in the input list although it is stopped, and the cycle must still
    // succeed. Only a is checked.
    cycle(frames, 0, a, b, false);
    EXPECT_EQ(a, std::vector<Float32>(frames * 2, 0.0f));
}

TEST_F(PlugInIOTest, ACycleLargerThanTheBuffersIsRefused) {
    PlugInDevice::Cycle c;
    // Only frameCount is set on this cycle; the expected result is the size error.
    c.frameCount = device->maxFrames() + 1;
    EXPECT_EQ(device->runIOCycle(c), kAudioHardwareBadPropertySizeError);
}

// Client 50 is never added with addClient, yet its start and stop are both expected to succeed
// while the cycles run.
TEST_F(PlugInIOTest, PropertyCallsAndStartsDuringIOAreSafe) {
    // The I/O thread cycles while a server thread changes controls and clients start and stop.
    std::atomic<bool> stop{false};
    std::thread io([&] {
        std::vector<Float32> a, b;
        // The cycles on this thread use equal input and output times, k * frames.
        for (SInt64 k = 0; !stop.load(); ++k)
            cycle(k * frames, k * frames, a, b);
    });
    const AudioObjectID volume = control(*plugIn, device->deviceID(), kAudioVolumeControlClassID);
    for (int i = 0; i < 200; ++i) {
        // The volume steps through 0.0, 0.1, … 0.9 and then repeats.
        const Float32 v = static_cast<Float32>(i % 10) / 10.0f;
        EXPECT_EQ(plugIn->setPropertyData(volume, address(kAudioLevelControlPropertyScalarValue), 0, nullptr,
                                          sizeof v, &v),
                  noErr);
        EXPECT_EQ(device->startIO(50), noErr);
        EXPECT_EQ(device->stopIO(50), noErr);
        EXPECT_EQ(readString(*plugIn, device->deviceID(), address(kAudioObjectPropertyName)),
                  "Test Loopback");
    }
    // The thread must be joined here, before the fixture tears the device down, because the lambda
    // uses this test object's members.
    stop = true;
    io.join();
}

} // namespace
