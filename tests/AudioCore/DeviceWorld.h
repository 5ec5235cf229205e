// Worlds of hardware for the device tests and a fixture that runs a fresh simulated host per test and
// checks that nothing a test opened is left alive when it ends.
#pragma once

#include <AudioToolbox/AudioToolbox.h>
#include <Dispatch/Dispatch.h>
#include <host/Host.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace devicetest {

inline host::DeviceConfig device(std::string uid, std::string name, UInt32 transport, double rate,
                                 std::vector<UInt32> inputStreams, std::vector<UInt32> outputStreams) {
    host::DeviceConfig config;
    config.uid = std::move(uid);
    config.name = std::move(name);
    config.manufacturer = "Test";
    config.transport = transport;
    config.sampleRate = rate;
    config.inputStreams = std::move(inputStreams);
    config.outputStreams = std::move(outputStreams);
    return config;
}

// A USB headset at 48 kHz (stereo both ways, settable master volume), a mono built-in microphone at
// 44.1 kHz hearing noise, and an interface whose input comes in two streams of 2 and 6 channels.
inline host::World standardWorld() {
    host::World w;
    auto headset = device("usb-headset", "USB Headset", 'usb ', 48000, {2}, {2});
    headset.volumeElements = {0};
    w.devices.push_back(headset);
    auto mic = device("builtin-mic", "MacBook Pro Microphone", 'bltn', 44100, {1}, {});
    // Noise is computed afresh for every sample, so a test can predict each one exactly.
    mic.input = {host::SignalConfig::Kind::Noise, 0, 0, 0.5, 3, {}};
    w.devices.push_back(mic);
    auto studio = device("studio-8", "Studio 8", 'thun', 96000, {2, 6}, {2});
    studio.input = {host::SignalConfig::Kind::Noise, 0, 0, 0.25, 5, {}};
    w.devices.push_back(studio);
    w.defaultInput = "builtin-mic";
    w.defaultOutput = "usb-headset";
    return w;
}

// A fault that applies to one selector (HAL) or property (audio unit), on any object.
inline host::Faults::Match match(UInt32 selector) {
    host::Faults::Match m;
    m.selector = selector;
    return m;
}

class HostTest : public ::testing::Test {
protected:
    void startHost(const host::World& world = standardWorld()) {
        dispatch::resetMainQueue();
        host_ = host::Host::start(world);
    }
    void SetUp() override { startHost(); }
    void TearDown() override {
        if (host_) {
            EXPECT_EQ(audiotoolbox::liveUnitCount(), 0u) << "an audio unit was left alive";
            EXPECT_EQ(host_->ioProcCount(), 0u) << "an I/O procedure was left alive";
        }
        host::Host::stop();
        host_.reset();
        dispatch::resetMainQueue();
    }

    AudioObjectID idOf(const std::string& uid) const { return host_->objects().deviceID(uid); }

    std::shared_ptr<host::Host> host_;
};

} // namespace devicetest
