// The render path as an engine's input callback uses it, checked by RealtimeSanitizer in the realtime
// build: the callback is non-blocking, so any allocation, lock or blocking call inside AudioUnitRender
// stops the test.
#include "HostFixture.h"
#include "UnitHelpers.h"

#include <atomic>
#include <chrono>

using namespace hosttest;

namespace {

// Holds everything the input callback touches, allocated in advance so rendering needs no
// allocation: eight channel arrays of 8192 floats each, and aligned raw storage for a buffer list
// of eight buffers.
struct RealtimeCapture {
    AudioUnit unit = nullptr;
    float channels[8][8192];
    alignas(AudioBufferList) unsigned char storage[TOLVI_AUDIO_BUFFER_LIST_SIZE(8)];
    UInt32 channelCount = 0;
    // The block count is atomic because the callback increments it on the device thread while the
    // test thread reads it.
    std::atomic<uint64_t> blocks{0};
    UInt64 lastHostTime = 0;
    float peak = 0;
    OSStatus status = noErr;
};

OSStatus realtimeInput(void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                       UInt32 bus, UInt32 frames, AudioBufferList*) TOLVI_NONBLOCKING {
    auto& c = *static_cast<RealtimeCapture*>(context);
    // The buffer list is built in place in storage on every call, with one single-channel buffer
    // per channel of frames × 4 bytes. A block therefore must not exceed 8192 frames, and
    // channelCount must not exceed 8.
    auto* list = reinterpret_cast<AudioBufferList*>(c.storage);
    list->mNumberBuffers = c.channelCount;
    for (UInt32 ch = 0; ch < c.channelCount; ++ch)
        list->mBuffers[ch] = {1, frames * 4, c.channels[ch]};
    c.status = AudioUnitRender(c.unit, flags, time, bus, frames, list);
    // The host time is taken after rendering and is checked to be nonzero under the real clock.
    c.lastHostTime = AudioGetCurrentHostTime();
    // Keeps the highest sample of the fourth channel seen so far.
    for (UInt32 i = 0; i < frames; ++i)
        c.peak = c.channels[3][i] > c.peak ? c.channels[3][i] : c.peak;
    // The release increment pairs with the test thread's load, so the status and peak written
    // above are visible once the new count is seen.
    c.blocks.fetch_add(1, std::memory_order_release);
    return c.status;
}

// Also renders into buffers without memory, which the unit fills from its own storage.
OSStatus realtimeInputUnitBuffers(void* context, AudioUnitRenderActionFlags* flags,
                                  const AudioTimeStamp* time, UInt32 bus, UInt32 frames,
                                  AudioBufferList*) TOLVI_NONBLOCKING {
    auto& c = *static_cast<RealtimeCapture*>(context);
    auto* list = reinterpret_cast<AudioBufferList*>(c.storage);
    list->mNumberBuffers = c.channelCount;
    for (UInt32 ch = 0; ch < c.channelCount; ++ch)
        list->mBuffers[ch] = {1, 0, nullptr};
    c.status = AudioUnitRender(c.unit, flags, time, bus, frames, list);
    if (c.status == noErr)
        c.peak = static_cast<const float*>(list->mBuffers[3].mData)[frames / 2];
    c.blocks.fetch_add(1, std::memory_order_release);
    return c.status;
}

class RealtimeRender : public HostTest {};

} // namespace

TEST_F(RealtimeRender, InputCallbackRendersOnTheDeviceThreadWithoutAllocatingOrLocking) {
    // Under the real clock: the device's own I/O thread, the system uptime clock.
    auto c = std::make_unique<RealtimeCapture>();
    AudioStreamBasicDescription hw{};
    c->unit = configureInputUnit(id(interfaceUID), &realtimeInput, c.get(), &hw);
    c->channelCount = hw.mChannelsPerFrame;
    ASSERT_EQ(AudioUnitInitialize(c->unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(c->unit), noErr);
    // Runs the main queue for up to 10 s, until at least five blocks have been rendered.
    EXPECT_TRUE(dispatch::runMainQueueUntil([&] { return c->blocks.load() >= 5; }, std::chrono::seconds(10)));
    ASSERT_EQ(AudioOutputUnitStop(c->unit), noErr);
    EXPECT_EQ(c->status, noErr);
    EXPECT_GT(c->lastHostTime, 0u);
    EXPECT_EQ(AudioComponentInstanceDispose(c->unit), noErr);
}

TEST_F(RealtimeRender, InputCallbackRendersWithoutAllocatingOrLocking) {
    ASSERT_TRUE(host->useVirtualTime());
    // Both callbacks go through the same checks: one renders into buffers owned by the caller, the
    // other into buffers the unit supplies.
    for (AURenderCallback callback : {&realtimeInput, &realtimeInputUnitBuffers}) {
        auto c = std::make_unique<RealtimeCapture>();
        AudioStreamBasicDescription hw{};
        c->unit = configureInputUnit(id(interfaceUID), callback, c.get(), &hw);
        c->channelCount = hw.mChannelsPerFrame;
        ASSERT_EQ(AudioUnitInitialize(c->unit), noErr);
        ASSERT_EQ(AudioOutputUnitStart(c->unit), noErr);
        // 500 ms of virtual time must give more than 90 render blocks and a nonzero peak on the
        // fourth channel.
        host->advance(500'000'000);
        ASSERT_EQ(AudioOutputUnitStop(c->unit), noErr);
        EXPECT_EQ(c->status, noErr);
        EXPECT_GT(c->blocks.load(), 90u);
        EXPECT_NE(c->peak, 0.0f);
        EXPECT_EQ(AudioComponentInstanceDispose(c->unit), noErr);
    }
}
