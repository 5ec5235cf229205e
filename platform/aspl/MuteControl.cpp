#include <aspl/MuteControl.h>

#include <cstring>

namespace aspl {

MuteControl::MuteControl(std::shared_ptr<const Context> context, const MuteControlParameters& params)
    : Object(std::move(context), kAudioMuteControlClassID, kAudioBooleanControlClassID)
    , params_(params)
    , muted_(params.InitialValue) {}

void MuteControl::SetIsMuted(bool muted) {
    muted_.store(muted, std::memory_order_relaxed);
    NotifyPropertiesChanged({kAudioBooleanControlPropertyValue});
}

void MuteControl::ApplyProcessing(Float32* frames, UInt32 frameCount, UInt32 channelCount) const {
    if (GetIsMuted())
        std::memset(frames, 0, static_cast<size_t>(frameCount) * channelCount * sizeof(Float32));
}

bool MuteControl::Answers(const AudioObjectPropertyAddress& address) const {
    switch (address.mSelector) {
    case kAudioControlPropertyScope:
    case kAudioControlPropertyElement:
    case kAudioBooleanControlPropertyValue:
        return true;
    default:
        return Object::Answers(address);
    }
}

std::optional<PropertyValue> MuteControl::ReadProperty(const AudioObjectPropertyAddress& address,
                                                       const Qualifier& qualifier) const {
    switch (address.mSelector) {
    case kAudioControlPropertyScope:
        return PropertyValue::Scalar(params_.Scope);
    case kAudioControlPropertyElement:
        return PropertyValue::Scalar(params_.Element);
    case kAudioBooleanControlPropertyValue:
        return PropertyValue::Scalar(static_cast<UInt32>(GetIsMuted() ? 1 : 0));
    default:
        return Object::ReadProperty(address, qualifier);
    }
}

bool MuteControl::IsSettable(const AudioObjectPropertyAddress& address) const {
    return address.mSelector == kAudioBooleanControlPropertyValue;
}

OSStatus MuteControl::WriteProperty(const AudioObjectPropertyAddress&, UInt32 inDataSize,
                                    const void* inData) {
    if (inDataSize < sizeof(UInt32))
        return kAudioHardwareBadPropertySizeError;
    UInt32 value = 0;
    std::memcpy(&value, inData, sizeof value);
    SetIsMuted(value != 0);
    return kAudioHardwareNoError;
}

} // namespace aspl
