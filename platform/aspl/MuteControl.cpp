/*
 * Keeps a mute flag in an atomic, so real-time processing reads it without a lock while other
 * threads change it. Changes come through SetIsMuted or the server's write of
 * kAudioBooleanControlPropertyValue. The value is shown to the server as a UInt32 of 0 or 1, and
 * every other property falls through to ControlObject.
 */
#include <aspl/MuteControl.h>

#include <cstring>

namespace aspl {

MuteControl::MuteControl(std::shared_ptr<const Context> context, const MuteControlParameters& params)
    : ControlObject(std::move(context), kAudioMuteControlClassID, kAudioBooleanControlClassID, params.Scope,
                    params.Element)
    , params_(params)
    , muted_(params.InitialValue) {}

void MuteControl::SetIsMuted(bool muted) {
    muted_.store(muted, std::memory_order_relaxed);
    NotifyPropertiesChanged({kAudioBooleanControlPropertyValue});
}

void MuteControl::ApplyProcessing(Float32* frames, UInt32 frameCount, UInt32 channelCount) const {
    // The size_t cast comes first, so the byte count (e.g. 512 frames × 2 channels × 4 bytes =
    // 4096) is computed in size_t rather than UInt32.
    if (GetIsMuted())
        std::memset(frames, 0, static_cast<size_t>(frameCount) * channelCount * sizeof(Float32));
}

bool MuteControl::Answers(const AudioObjectPropertyAddress& address) const {
    switch (address.mSelector) {
    case kAudioBooleanControlPropertyValue:
        return true;
    default:
        return ControlObject::Answers(address);
    }
}

std::optional<PropertyValue> MuteControl::ReadProperty(const AudioObjectPropertyAddress& address,
                                                       const Qualifier& qualifier) const {
    switch (address.mSelector) {
    case kAudioBooleanControlPropertyValue:
        return PropertyValue::Scalar(static_cast<UInt32>(GetIsMuted() ? 1 : 0));
    default:
        return ControlObject::ReadProperty(address, qualifier);
    }
}

bool MuteControl::IsSettable(const AudioObjectPropertyAddress& address) const {
    // Only the value is writable. Every other property, including ControlObject's, reports
    // read-only here.
    return address.mSelector == kAudioBooleanControlPropertyValue;
}

OSStatus MuteControl::WriteProperty(const AudioObjectPropertyAddress&, UInt32 inDataSize,
                                    const void* inData) {
    if (inDataSize < sizeof(UInt32))
        return kAudioHardwareBadPropertySizeError;
    UInt32 value = 0;
    // Any size of four or more bytes is accepted and only the first four are read. Any nonzero
    // value, e.g. 2, means muted.
    std::memcpy(&value, inData, sizeof value);
    SetIsMuted(value != 0);
    return kAudioHardwareNoError;
}

} // namespace aspl
