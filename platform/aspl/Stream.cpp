/*
 * Publishes a stream's fixed parameters as properties and runs its attached controls on real-time
 * blocks. Attaching a control stores the owning handle and then publishes the raw pointer with
 * release ordering. ApplyProcessing's acquire load then sees a fully set up control without
 * touching the shared_ptr on the real-time thread.
 */
#include <aspl/Stream.h>

namespace aspl {

Stream::Stream(std::shared_ptr<const Context> context, const StreamParameters& params)
    : Object(std::move(context), kAudioStreamClassID, kAudioObjectClassID)
    , params_(params) {}

void Stream::AttachVolumeControl(std::shared_ptr<VolumeControl> control) {
    volumeOwner_ = std::move(control);
    volume_.store(volumeOwner_.get(), std::memory_order_release);
}

void Stream::AttachMuteControl(std::shared_ptr<MuteControl> control) {
    muteOwner_ = std::move(control);
    mute_.store(muteOwner_.get(), std::memory_order_release);
}

void Stream::ApplyProcessing(Float32* frames, UInt32 frameCount, UInt32 channelCount) const {
    if (!frames)
        return;
    // Volume runs before mute, and each step is skipped while its control is not attached.
    if (const VolumeControl* volume = volume_.load(std::memory_order_acquire))
        volume->ApplyProcessing(frames, frameCount, channelCount);
    if (const MuteControl* mute = mute_.load(std::memory_order_acquire))
        mute->ApplyProcessing(frames, frameCount, channelCount);
}

bool Stream::Answers(const AudioObjectPropertyAddress& address) const {
    switch (address.mSelector) {
    case kAudioStreamPropertyIsActive:
    case kAudioStreamPropertyDirection:
    case kAudioStreamPropertyTerminalType:
    case kAudioStreamPropertyStartingChannel:
    case kAudioStreamPropertyLatency:
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat:
    case kAudioStreamPropertyAvailableVirtualFormats:
    case kAudioStreamPropertyAvailablePhysicalFormats:
        return true;
    default:
        return Object::Answers(address);
    }
}

std::optional<PropertyValue> Stream::ReadProperty(const AudioObjectPropertyAddress& address,
                                                  const Qualifier& qualifier) const {
    switch (address.mSelector) {
    case kAudioStreamPropertyIsActive:
        // The stream always reports itself active and reports terminal type 0; neither value comes
        // from the parameters.
        return PropertyValue::Scalar(UInt32{1});
    case kAudioStreamPropertyDirection:
        return PropertyValue::Scalar(static_cast<UInt32>(params_.Direction));
    case kAudioStreamPropertyTerminalType:
        return PropertyValue::Scalar(UInt32{0});
    case kAudioStreamPropertyStartingChannel:
        return PropertyValue::Scalar(params_.StartingChannel);
    case kAudioStreamPropertyLatency:
        return PropertyValue::Scalar(params_.Latency);
    // Both formats answer with the one fixed format from the parameters.
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat:
        return PropertyValue::Scalar(params_.Format);
    case kAudioStreamPropertyAvailableVirtualFormats:
    case kAudioStreamPropertyAvailablePhysicalFormats:
        // The single available format has a sample-rate range whose ends are equal, for example
        // 48000...48000 for the default, so only that rate is offered.
        return PropertyValue::List(std::vector<AudioStreamRangedDescription>{
            {params_.Format, AudioValueRange{params_.Format.mSampleRate, params_.Format.mSampleRate}}});
    default:
        return Object::ReadProperty(address, qualifier);
    }
}

} // namespace aspl
