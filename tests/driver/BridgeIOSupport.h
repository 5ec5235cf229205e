// I/O cycles on one of the bundle's devices, run by the plug-in host the way the audio server runs them:
// one client plays, any number record.
#pragma once

#include "BridgeFixture.h"

#include <AudioServerPlugIn/PlugInDevice.h>

#include <memory>
#include <vector>

namespace bridgetest {

inline constexpr UInt32 cycleFrames = 512;

// A value per (sample time, channel), distinct within reach and inside -1...1.
inline Float32 ramp(SInt64 t, UInt32 channel) {
    return static_cast<Float32>((t % 8000) * 2 + channel + 1) / 16384.0f;
}

class BridgeIOTest : public BridgeTest {
protected:
    static constexpr UInt32 player = 1;

    void open(const std::string& uid, UInt32 recorders) {
        const AudioObjectID id = device(uid);
        ASSERT_NE(id, 0u);
        io = std::make_unique<pluginhost::PlugInDevice>(*plugIn, id);
        ASSERT_EQ(io->outputChannels(), 2u);
        ASSERT_EQ(io->inputChannels(), 2u);
        recorded.assign(recorders, {});
        for (UInt32 c = 0; c <= recorders; ++c) {
            ASSERT_EQ(io->addClient(player + c, 200 + static_cast<pid_t>(c), "com.example.app"), noErr);
            ASSERT_EQ(io->startIO(player + c), noErr);
        }
    }

    void stopAll() {
        for (UInt32 c = 0; c <= recorded.size(); ++c)
            ASSERT_EQ(io->stopIO(player + c), noErr);
    }

    // One cycle: the player plays the ramp at outputTime (or nothing), every recorder records at inputTime.
    void cycle(SInt64 outputTime, SInt64 inputTime, bool play = true) {
        played.resize(cycleFrames * 2);
        for (UInt32 i = 0; i < cycleFrames; ++i)
            for (UInt32 c = 0; c < 2; ++c)
                played[i * 2 + c] = ramp(outputTime + i, c);
        std::vector<pluginhost::PlugInDevice::ClientInput> inputs;
        for (size_t r = 0; r < recorded.size(); ++r) {
            recorded[r].assign(cycleFrames * 2, -5.0f);
            inputs.push_back({player + 1 + static_cast<UInt32>(r), recorded[r].data()});
        }
        const pluginhost::PlugInDevice::ClientOutput outputs[] = {{player, played.data()}};
        pluginhost::PlugInDevice::Cycle c;
        c.frameCount = cycleFrames;
        c.outputSampleTime = static_cast<Float64>(outputTime);
        c.inputSampleTime = static_cast<Float64>(inputTime);
        c.outputs = outputs;
        c.outputCount = play ? 1 : 0;
        c.inputs = inputs.data();
        c.inputCount = inputs.size();
        ASSERT_EQ(io->runIOCycle(c), noErr);
    }

    std::unique_ptr<pluginhost::PlugInDevice> io;
    std::vector<Float32> played;
    std::vector<std::vector<Float32>> recorded;
};

} // namespace bridgetest
