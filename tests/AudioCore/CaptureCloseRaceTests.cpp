// Closing a capture or a playback while its device runs on its own real-time I/O thread: the unit must
// be stopped and gone before the ring is freed, or a callback in flight would touch freed memory. Run
// under AddressSanitizer and ThreadSanitizer, which report any such access.
#include "CaptureTestSupport.h"

#include <InputCapture.h>
#include <OutputPlayback.h>

#include <chrono>
#include <thread>

using namespace audiocore;
using devicetest::CaptureTest;

namespace {

class CaptureCloseRaceTest : public CaptureTest {
protected:
    void SetUp() override {
        // Short I/O cycles so that a callback is in flight at almost any moment.
        host::World w = devicetest::captureWorld();
        for (auto& d : w.devices)
            d.bufferFrames = 32;
        startHost(w);
    }
};

TEST_F(CaptureCloseRaceTest, CloseWhileTheDeviceRunsNeverTouchesAFreedRing) {
    const AudioInputDevice studio = input("studio-8");
    const AudioOutputDevice headset = output("usb-headset");
    std::vector<float> block(8 * 1024, 0.1f);
    for (int round = 0; round < 40; ++round) {
        InputCapture capture(studio);
        OutputPlayback playback(headset);
        playback.write(block.data(), 512);
        capture.start();
        playback.start();
        // Let a few cycles run, reading and writing as the mixer would, then close mid-stream.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::microseconds(200 + 97 * (round % 13));
        int frames = 0;
        while (std::chrono::steady_clock::now() < until) {
            frames += capture.read(block.data(), 1024);
            playback.write(block.data(), 64);
        }
        if (round % 2 == 0) {
            capture.close();
            playback.close();
        } // else the destructors close, in reverse order
        (void)frames;
    }
    EXPECT_EQ(audiotoolbox::runningUnitCount(), 0u);
}

TEST_F(CaptureCloseRaceTest, UnplugWhileRunningThenClose) {
    InputCapture capture(input("builtin-mic"));
    OutputPlayback playback(output("usb-headset"));
    capture.start();
    playback.start();
    // Unplugged while both run: once each device's I/O thread has called its unit.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((capture.waitingFrames() == 0 || playback.underruns() == 0) &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    EXPECT_GT(capture.waitingFrames(), 0) << "the input callback ran";
    EXPECT_GT(playback.underruns(), 0u) << "the output callback ran, and found nothing to play";
    // An unplug halts the device's I/O before it returns: no callback runs between it and the close.
    host_->hardware().unplug("builtin-mic");
    host_->hardware().unplug("usb-headset");
    capture.close();
    playback.close();
}

} // namespace
