// A stream of a device: one direction, a fixed format, and the controls attached to it that the
// default processing applies.
#pragma once

#include <aspl/MuteControl.h>
#include <aspl/Object.h>
#include <aspl/VolumeControl.h>

#include <atomic>

namespace aspl {

enum class Direction : UInt32 {
    Output = 0,
    Input = 1,
};

struct StreamParameters {
    // Default: an output stream.
    aspl::Direction Direction = aspl::Direction::Output;
    // The device channel of the stream's first channel (from 1).
    UInt32 StartingChannel = 1;
    // Frames.
    UInt32 Latency = 0;
    // Default: 48 kHz, two channels of interleaved, packed 32-bit float.
    AudioStreamBasicDescription Format = {
        48000.0, kAudioFormatLinearPCM, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, 8, 1, 8, 2, 32,
        0};
};

class Stream : public Object {
public:
    Stream(std::shared_ptr<const Context> context, const StreamParameters& params = {});

    aspl::Direction GetDirection() const TOLVI_NONBLOCKING { return params_.Direction; }
    AudioObjectPropertyScope GetScope() const {
        return params_.Direction == aspl::Direction::Input ? kAudioObjectPropertyScopeInput
                                                           : kAudioObjectPropertyScopeOutput;
    }
    UInt32 GetStartingChannel() const { return params_.StartingChannel; }
    UInt32 GetLatency() const { return params_.Latency; }
    const AudioStreamBasicDescription& GetFormat() const TOLVI_NONBLOCKING { return params_.Format; }
    UInt32 GetChannelCount() const TOLVI_NONBLOCKING { return params_.Format.mChannelsPerFrame; }
    UInt32 GetBytesPerFrame() const TOLVI_NONBLOCKING { return params_.Format.mBytesPerFrame; }

    // Attach controls before the device is published; the stream keeps them alive.
    void AttachVolumeControl(std::shared_ptr<VolumeControl> control);
    void AttachMuteControl(std::shared_ptr<MuteControl> control);

    // Real-time: applies the attached volume (scale, then limit to -1...1) and then the mute. A stream
    // without controls leaves the block unchanged.
    void ApplyProcessing(Float32* frames, UInt32 frameCount, UInt32 channelCount) const TOLVI_NONBLOCKING;

protected:
    bool Answers(const AudioObjectPropertyAddress& address) const override;
    std::optional<PropertyValue> ReadProperty(const AudioObjectPropertyAddress& address,
                                              const Qualifier& qualifier) const override;

private:
    // immutable
    const StreamParameters params_;
    // set once when attached, read by the real-time thread; the shared handles keep them alive
    std::shared_ptr<VolumeControl> volumeOwner_;
    std::shared_ptr<MuteControl> muteOwner_;
    std::atomic<const VolumeControl*> volume_{nullptr};
    std::atomic<const MuteControl*> mute_{nullptr};
};

} // namespace aspl
