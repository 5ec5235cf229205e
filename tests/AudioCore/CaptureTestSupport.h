// The fixture of the capture and playback tests: the standard world plus an output-only device, the
// listed devices by UID, and a check after every test that no unit, ring or I/O procedure survived.
#pragma once

#include "DeviceWorld.h"
#include "RingCounter.h"

#include <AudioDevices.h>

#include <optional>
#include <stdexcept>

namespace devicetest {

inline host::World captureWorld() {
    host::World w = standardWorld();
    auto speakers = device("speakers", "MacBook Pro Speakers", 'bltn', 48000, {}, {2});
    w.devices.push_back(speakers);
    return w;
}

class CaptureTest : public HostTest {
protected:
    void SetUp() override { startHost(captureWorld()); }
    void TearDown() override {
        EXPECT_EQ(ringcount::liveCaptureRings(), 0) << "a capture ring was left alive";
        EXPECT_EQ(ringcount::livePlaybackRings(), 0) << "a playback ring was left alive";
        HostTest::TearDown();
    }

    static audiocore::AudioInputDevice input(const std::string& uid) {
        for (auto& d : audiocore::AudioDevices::inputDevices())
            if (d.uid == uid)
                return d;
        throw std::runtime_error("no input device " + uid);
    }
    static audiocore::AudioOutputDevice output(const std::string& uid) {
        for (auto& d : audiocore::AudioDevices::outputDevices())
            if (d.uid == uid)
                return d;
        throw std::runtime_error("no output device " + uid);
    }
};

} // namespace devicetest
