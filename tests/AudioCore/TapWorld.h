// A simulated Mac with apps of known sound for the process and tap tests: Music plays noise on the
// speakers, Radio plays other noise, Browser plays from a helper process, Call records from the
// microphone, and a bundle-less tool plays nothing.
#pragma once

#include "CaptureTestSupport.h"

#include <host/ProcessModel.h>

namespace devicetest {

inline constexpr const char* musicID = "com.test.Music";
inline constexpr const char* radioID = "com.test.Radio";
inline constexpr const char* browserID = "com.test.Browser";
inline constexpr const char* callID = "com.test.Call";

inline host::SignalConfig noise(uint32_t seed) {
    return {host::SignalConfig::Kind::Noise, 0, 0, 0.2, seed, {}};
}

inline host::World tapWorld(double speakerRate = 48000) {
    host::World w = captureWorld();
    for (auto& d : w.devices)
        if (d.uid == "speakers")
            d.sampleRate = speakerRate;
    w.defaultOutput = "speakers";
    auto add = [&](std::string id) -> host::AppConfig& {
        host::AppConfig a;
        a.bundleID = std::move(id);
        a.name = a.bundleID;
        w.apps.push_back(a);
        return w.apps.back();
    };
    auto& music = add(musicID);
    music.play = noise(11);
    music.playing = true;
    auto& radio = add(radioID);
    radio.play = noise(12);
    radio.playing = true;
    auto& browser = add(browserID);
    browser.helpers = {"WebContent"};
    browser.play = noise(13);
    browser.playProcess = "WebContent";
    browser.playing = true;
    auto& call = add(callID);
    call.recordDevice = "builtin-mic";
    call.recording = true;
    add("").name = "tool";
    return w;
}

class TapTest : public CaptureTest {
protected:
    void SetUp() override { startHost(tapWorld()); }
    void TearDown() override {
        if (host_) {
            EXPECT_EQ(processes().tapCount(), 0u) << "a process tap was left alive";
            EXPECT_EQ(processes().aggregateCount(), 0u) << "an aggregate device was left alive";
        }
        CaptureTest::TearDown();
    }
    host::ProcessModel& processes() { return host_->processes(); }
    AudioObjectID process(const char* bundleID) { return processes().processObject(bundleID); }
};

} // namespace devicetest
