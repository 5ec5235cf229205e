// A volume control: a raw value in steps, mapped linearly to decibels; the scalar value is the raw
// value's position in its range. The gain it applies is the amplitude of its decibel value.
#pragma once

#include <aspl/ControlObject.h>

#include <atomic>

namespace aspl {

struct VolumeControlParameters {
    // The scope and element the control acts on.
    AudioObjectPropertyScope Scope = kAudioObjectPropertyScopeOutput;
    AudioObjectPropertyElement Element = kAudioObjectPropertyElementMain;
    // Raw range and the decibel values of its ends. Default: 0 to 96, -96 dB to 0 dB.
    SInt32 MinRawValue = 0;
    SInt32 MaxRawValue = 96;
    Float32 MinDecibelValue = -96.0f;
    Float32 MaxDecibelValue = 0.0f;
    // Where the control starts; default: the top of the range (0 dB).
    SInt32 InitialRawValue = 96;
};

class VolumeControl : public ControlObject {
public:
    VolumeControl(std::shared_ptr<const Context> context, const VolumeControlParameters& params = {});

    // Any thread except real-time ones. Setters clamp to the range and tell the server of the change.
    SInt32 GetRawValue() const { return raw_.load(std::memory_order_relaxed); }
    void SetRawValue(SInt32 raw);
    Float32 GetScalarValue() const;
    void SetScalarValue(Float32 scalar);
    Float32 GetDecibelValue() const;
    void SetDecibelValue(Float32 decibels);
    Float32 ScalarToDecibels(Float32 scalar) const;
    Float32 DecibelsToScalar(Float32 decibels) const;

    // Real-time: the linear gain of the current value.
    Float32 GetGain() const TOLVI_NONBLOCKING { return gain_.load(std::memory_order_relaxed); }
    // Real-time: scales every sample by the gain and limits it to -1...1.
    void ApplyProcessing(Float32* frames, UInt32 frameCount, UInt32 channelCount) const TOLVI_NONBLOCKING;

protected:
    bool Answers(const AudioObjectPropertyAddress& address) const override;
    std::optional<PropertyValue> ReadProperty(const AudioObjectPropertyAddress& address,
                                              const Qualifier& qualifier) const override;
    bool IsSettable(const AudioObjectPropertyAddress& address) const override;
    OSStatus WriteProperty(const AudioObjectPropertyAddress& address, UInt32 inDataSize,
                           const void* inData) override;

private:
    Float32 RawToDecibels(SInt32 raw) const;
    SInt32 DecibelsToRaw(Float32 decibels) const;

    // immutable
    const VolumeControlParameters params_;
    // atomic: the raw value, and the gain derived from it so that real-time code needs no pow()
    std::atomic<SInt32> raw_;
    std::atomic<Float32> gain_;
};

} // namespace aspl
