#include "OutputPlayback.h"

#include "HalUnit.h"

#include <algorithm>
#include <cstdint>

namespace audiocore {
namespace {

// Seconds of audio the ring holds: room for the mixer's 40 ms target and any pass that comes late.
constexpr double kRingSeconds = 2.0;

// The device's output side, which the render callback feeds from the ring.
const HalUnit::Side kOutputSide{
    kAudioUnitScope_Output, 0, "playback", kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
    cc_output_proc};

// Room counts fit an int: rings of about 2 s never come near 2^31 frames. Were one to, its room would end
// with the first run cut there, so that what is made in it stays in ring order.
PlaybackRoom inPlace(const cc_playback_room& room) {
    constexpr uint64_t most = INT32_MAX;
    const uint64_t first = std::min(room.first_frames, most);
    const uint64_t second = first < room.first_frames ? 0 : std::min(room.second_frames, most - first);
    return {true, room.first, static_cast<int>(first), room.second, static_cast<int>(second)};
}

} // namespace

OutputPlayback::OutputPlayback(const AudioOutputDevice& device)
    : OutputPlayback(device, open(device)) {}

OutputPlayback::OutputPlayback(const AudioOutputDevice& device, Opened opened)
    : device_(device)
    , sampleRate_(opened.sampleRate)
    , channels_(opened.channels)
    , unit_(opened.unit)
    , core_(opened.core) {}

OutputPlayback::~OutputPlayback() {
    close();
}

OutputPlayback::Opened OutputPlayback::open(const AudioOutputDevice& device) {
    return HalUnit::open<cc_playback, cc_playback_destroy>(
        kOutputSide, device.id, device.name, [](AudioUnit, const AudioStreamBasicDescription& hardware) {
            return cc_playback_create(hardware.mChannelsPerFrame,
                                      HalUnit::ringFrames(kRingSeconds, hardware.mSampleRate));
        });
}

void OutputPlayback::start() {
    if (!unit_)
        throw CaptureError("The playback was closed");
    const OSStatus status = AudioOutputUnitStart(unit_);
    if (status != noErr)
        throw CaptureError("Could not start playing to " + device_.name, status);
}

int OutputPlayback::write(const float* samples, int frames) {
    if (!core_ || !samples || frames <= 0)
        return 0;
    return static_cast<int>(cc_playback_write(core_, samples, static_cast<uint64_t>(frames)));
}

PlaybackRoom OutputPlayback::room() {
    if (!core_)
        return {};
    return inPlace(cc_playback_reserve(core_));
}

int OutputPlayback::commit(int frames) {
    if (!core_ || frames <= 0)
        return 0;
    return static_cast<int>(cc_playback_commit(core_, static_cast<uint64_t>(frames)));
}

int64_t OutputPlayback::queuedFrames() const {
    return core_ ? static_cast<int64_t>(cc_playback_fill(core_)) : 0;
}

uint64_t OutputPlayback::underruns() const {
    return core_ ? cc_playback_underruns(core_) : 0;
}

void OutputPlayback::close() {
    // Should the unit fail to stop, its callback may still read from the ring: leaking the ring is
    // then the only safe choice.
    const bool quiet = !unit_ || HalUnit::dispose(unit_);
    unit_ = nullptr;
    if (core_ && quiet)
        cc_playback_destroy(core_);
    core_ = nullptr;
}

} // namespace audiocore
