// The loop through the server's I/O cycle: what one client plays is what every recorder hears at the
// same sample times, after the device's output volume and mute.
#include "BridgeIOSupport.h"

#include <cmath>

using namespace bridgetest;

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// Checks one cycle of interleaved stereo exactly. Example: t = 512, i = 0, c = 1 wants (1024 + 2)
// / 16384 times `gain`, so the driver's gain must give the same float product.
void expectRamp(const std::vector<Float32>& got, SInt64 t, Float32 gain = 1.0f) {
    for (UInt32 i = 0; i < cycleFrames; ++i)
        for (UInt32 c = 0; c < 2; ++c)
            ASSERT_EQ(got[i * 2 + c], ramp(t + i, c) * gain) << "sample time " << t + i << " channel " << c;
}

void expectSilence(const std::vector<Float32>& got) {
    // Each sample must be exactly 0. `cycle` fills recorder buffers with -5 first, so a buffer the
    // driver never wrote fails here.
    for (size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(got[k], 0.0f) << "sample " << k;
}

TEST_F(BridgeIOTest, EveryRecorderHearsThePlayedSignalAtItsSampleTimes) {
    // Adds one extra device, so the loop below covers both the main device and a listed one.
    writeList({{extraUID(1), "Call"}});
    for (const std::string& uid : {std::string(mainUID), extraUID(1)}) {
        SCOPED_TRACE(uid);
        open(uid, 2);
        // Same cycle: the input reads what the output of this very cycle stored.
        cycle(0, 0);
        expectRamp(recorded[0], 0);
        // The recorders' input runs one buffer behind the output, as a server's does.
        for (SInt64 k = 1; k < 300; ++k) {
            // With k = 1, output is at 512 and input at 0, so the recorders must hear the ramp
            // from sample time 0 that the previous cycle played.
            cycle(k * cycleFrames, (k - 1) * cycleFrames);
            ASSERT_EQ(recorded[0], recorded[1]) << "cycle " << k;
            expectRamp(recorded[0], (k - 1) * cycleFrames);
        }
        // Stops every client before the next `open` replaces `io`.
        stopAll();
    }
}

TEST_F(BridgeIOTest, OutputVolumeScalesAndMuteSilencesWhatIsHeard) {
    open(mainUID, 1);
    const AudioObjectID d = device(mainUID);
    const AudioObjectID volume = control(d, kAudioVolumeControlClassID);
    const AudioObjectID mute = control(d, kAudioMuteControlClassID);
    // At -12 dB the gain is 10^(-0.6), about 0.251.
    const Float32 decibels = -12.0f;
    ASSERT_EQ(plugIn->setPropertyData(volume, address(kAudioLevelControlPropertyDecibelValue), 0, nullptr,
                                      sizeof decibels, &decibels),
              noErr);
    cycle(0, 0);
    const Float32 gain = std::pow(10.0f, decibels / 20.0f);
    for (UInt32 i = 0; i < cycleFrames * 2; ++i)
        ASSERT_NEAR(recorded[0][i], played[i] * gain, 1e-6f) << i;
    // The last sample is the largest in this cycle, so this confirms the attenuation really
    // happened.
    EXPECT_LT(recorded[0][cycleFrames * 2 - 1], played[cycleFrames * 2 - 1]);

    const UInt32 on = 1;
    ASSERT_EQ(
        plugIn->setPropertyData(mute, address(kAudioBooleanControlPropertyValue), 0, nullptr, sizeof on, &on),
        noErr);
    cycle(cycleFrames, cycleFrames);
    expectSilence(recorded[0]);
}

TEST_F(BridgeIOTest, ANewStartOfIOServesNothingOfTheEarlierSound) {
    open(mainUID, 1);
    for (SInt64 k = 0; k < 4; ++k)
        cycle(k * cycleFrames, k * cycleFrames);
    stopAll();
    ASSERT_EQ(io->startIO(player + 1), noErr);
    // Only the recorder is restarted, and nothing is played. Sample times 0–511 were played before
    // `stopAll`, yet the recorder must hear silence.
    cycle(0, 0, false);
    expectSilence(recorded[0]);
    cycle(cycleFrames, cycleFrames);
    expectRamp(recorded[0], cycleFrames);
}

TEST_F(BridgeIOTest, DevicesLoopIndependently) {
    writeList({{extraUID(1), "One"}, {extraUID(2), "Two"}});
    open(extraUID(1), 1);
    cycle(0, 0);
    auto other = std::make_unique<pluginhost::PlugInDevice>(*plugIn, device(extraUID(2)));
    // The second device gets its own client; its cycle has no outputs and default sample times.
    ASSERT_EQ(other->addClient(9, 300, "com.example.recorder"), noErr);
    ASSERT_EQ(other->startIO(9), noErr);
    std::vector<Float32> heard(cycleFrames * 2, -1.0f);
    const pluginhost::PlugInDevice::ClientInput inputs[] = {{9, heard.data()}};
    pluginhost::PlugInDevice::Cycle c;
    c.frameCount = cycleFrames;
    c.inputs = inputs;
    c.inputCount = 1;
    ASSERT_EQ(other->runIOCycle(c), noErr);
    expectSilence(heard);
}

TEST_F(BridgeIOTest, RemovingADeviceWhileItRunsIsSafe) {
    writeList({{extraUID(1), "Gone"}});
    open(extraUID(1), 1);
    cycle(0, 0);
    const AudioObjectID id = io->deviceID();
    // Writing an empty list removes the extra device while its client is still started.
    writeList(Items{});
    // The server's next cycle on the removed device finds no device and does nothing.
    Boolean will = false, inPlace = false;
    (*plugIn->driver())
        ->WillDoIOOperation(plugIn->driver(), id, 0, kAudioServerPlugInIOOperationWriteMix, &will, &inPlace);
    // The driver declines the operation for the removed ID rather than failing.
    EXPECT_FALSE(will);
    EXPECT_EQ(device(extraUID(1)), 0u);
}

} // namespace
