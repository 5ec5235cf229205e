/*
 * Implements a volume level control that keeps a raw integer position and derives decibels, a
 * 0...1 scalar and a linear gain from it. Raw maps linearly onto the decibel range. Every setter
 * clamps its input and ends in SetRawValue, which stores the raw value and the gain and then
 * notifies the server of the scalar and decibel values. The real-time ApplyProcessing only reads
 * the stored gain.
 */
#include <aspl/VolumeControl.h>

#include <algorithm>
#include <cmath>

namespace aspl {

namespace {

VolumeControlParameters sane(VolumeControlParameters p) {
    // Parameters are fixed up once here. An empty or inverted raw range becomes one step wide (min
    // 5, max 5 gives max 6), which keeps the divisions by the raw span from dividing by zero. The
    // initial value is then clamped into that range.
    if (p.MaxRawValue <= p.MinRawValue)
        p.MaxRawValue = p.MinRawValue + 1;
    p.InitialRawValue = std::clamp(p.InitialRawValue, p.MinRawValue, p.MaxRawValue);
    return p;
}

} // namespace

VolumeControl::VolumeControl(std::shared_ptr<const Context> context, const VolumeControlParameters& params)
    : ControlObject(std::move(context), kAudioVolumeControlClassID, kAudioLevelControlClassID, params.Scope,
                    params.Element)
    , params_(sane(params))
    , raw_(params_.InitialRawValue)
    , gain_(std::pow(10.0f, RawToDecibels(params_.InitialRawValue) / 20.0f)) {}

Float32 VolumeControl::RawToDecibels(SInt32 raw) const {
    // Linear in raw: with raw 0...100 mapped to -96...0 dB, raw 50 gives -48 dB.
    const Float32 position = static_cast<Float32>(raw - params_.MinRawValue) /
                             static_cast<Float32>(params_.MaxRawValue - params_.MinRawValue);
    return params_.MinDecibelValue + position * (params_.MaxDecibelValue - params_.MinDecibelValue);
}

SInt32 VolumeControl::DecibelsToRaw(Float32 decibels) const {
    if (std::isnan(decibels))
        return params_.MinRawValue;
    const Float32 span = params_.MaxDecibelValue - params_.MinDecibelValue;
    // A zero decibel span maps every value to the top raw value, while NaN already went to the
    // bottom. With the example ranges, -48 dB gives position 0.5 and raw 50; values outside the
    // range are clamped first.
    const Float32 position = span != 0 ? (decibels - params_.MinDecibelValue) / span : 1.0f;
    const Float32 raw =
        static_cast<Float32>(params_.MinRawValue) +
        std::clamp(position, 0.0f, 1.0f) * static_cast<Float32>(params_.MaxRawValue - params_.MinRawValue);
    return static_cast<SInt32>(std::lround(raw));
}

void VolumeControl::SetRawValue(SInt32 raw) {
    raw = std::clamp(raw, params_.MinRawValue, params_.MaxRawValue);
    raw_.store(raw, std::memory_order_relaxed);
    // The gain is 10^(dB/20), so -6 dB gives about 0.501. Raw and gain are two independent relaxed
    // stores.
    gain_.store(std::pow(10.0f, RawToDecibels(raw) / 20.0f), std::memory_order_relaxed);
    NotifyPropertiesChanged({kAudioLevelControlPropertyScalarValue, kAudioLevelControlPropertyDecibelValue},
                            kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain);
}

Float32 VolumeControl::GetScalarValue() const {
    return static_cast<Float32>(GetRawValue() - params_.MinRawValue) /
           static_cast<Float32>(params_.MaxRawValue - params_.MinRawValue);
}

void VolumeControl::SetScalarValue(Float32 scalar) {
    // Scalars go through decibels to raw, so scalar 0.5 becomes -48 dB and then raw 50 with the
    // example ranges.
    SetDecibelValue(ScalarToDecibels(scalar));
}

Float32 VolumeControl::GetDecibelValue() const {
    return RawToDecibels(GetRawValue());
}

void VolumeControl::SetDecibelValue(Float32 decibels) {
    SetRawValue(DecibelsToRaw(decibels));
}

Float32 VolumeControl::ScalarToDecibels(Float32 scalar) const {
    // NaN counts as 0, which is the minimum decibel value.
    const Float32 s = std::isnan(scalar) ? 0.0f : std::clamp(scalar, 0.0f, 1.0f);
    return params_.MinDecibelValue + s * (params_.MaxDecibelValue - params_.MinDecibelValue);
}

Float32 VolumeControl::DecibelsToScalar(Float32 decibels) const {
    const Float32 span = params_.MaxDecibelValue - params_.MinDecibelValue;
    if (std::isnan(decibels) || span == 0)
        return 0.0f;
    return std::clamp((decibels - params_.MinDecibelValue) / span, 0.0f, 1.0f);
}

void VolumeControl::ApplyProcessing(Float32* frames, UInt32 frameCount, UInt32 channelCount) const {
    const Float32 gain = GetGain();
    // The block is interleaved, so all frameCount times channelCount samples are scaled and then
    // limited: 0.8 at gain 1.5 gives 1.2, which is written as 1.0.
    const size_t count = static_cast<size_t>(frameCount) * channelCount;
    for (size_t i = 0; i < count; ++i) {
        const Float32 v = frames[i] * gain;
        frames[i] = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
    }
}

bool VolumeControl::Answers(const AudioObjectPropertyAddress& address) const {
    switch (address.mSelector) {
    case kAudioLevelControlPropertyScalarValue:
    case kAudioLevelControlPropertyDecibelValue:
    case kAudioLevelControlPropertyDecibelRange:
        return true;
    default:
        return ControlObject::Answers(address);
    }
}

std::optional<PropertyValue> VolumeControl::ReadProperty(const AudioObjectPropertyAddress& address,
                                                         const Qualifier& qualifier) const {
    switch (address.mSelector) {
    case kAudioLevelControlPropertyScalarValue:
        return PropertyValue::Scalar(GetScalarValue());
    case kAudioLevelControlPropertyDecibelValue:
        return PropertyValue::Scalar(GetDecibelValue());
    case kAudioLevelControlPropertyDecibelRange:
        return PropertyValue::Scalar(AudioValueRange{params_.MinDecibelValue, params_.MaxDecibelValue});
    default:
        return ControlObject::ReadProperty(address, qualifier);
    }
}

bool VolumeControl::IsSettable(const AudioObjectPropertyAddress& address) const {
    // Only the scalar and decibel values are settable here. The decibel range and every base
    // selector answer false, since the base is not consulted.
    return address.mSelector == kAudioLevelControlPropertyScalarValue ||
           address.mSelector == kAudioLevelControlPropertyDecibelValue;
}

OSStatus VolumeControl::WriteProperty(const AudioObjectPropertyAddress& address, UInt32 inDataSize,
                                      const void* inData) {
    // Any selector other than the scalar value is written as decibels. memcpy reads the float
    // without assuming alignment, and extra bytes are ignored.
    if (inDataSize < sizeof(Float32))
        return kAudioHardwareBadPropertySizeError;
    Float32 value = 0;
    std::memcpy(&value, inData, sizeof value);
    if (address.mSelector == kAudioLevelControlPropertyScalarValue)
        SetScalarValue(value);
    else
        SetDecibelValue(value);
    return kAudioHardwareNoError;
}

} // namespace aspl
