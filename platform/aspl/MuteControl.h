// A mute control: when on, the stream it is attached to carries silence.
#pragma once

#include <aspl/ControlObject.h>

#include <atomic>

namespace aspl {

struct MuteControlParameters {
    AudioObjectPropertyScope Scope = kAudioObjectPropertyScopeOutput;
    AudioObjectPropertyElement Element = kAudioObjectPropertyElementMain;
    // Default: not muted.
    bool InitialValue = false;
};

class MuteControl : public ControlObject {
public:
    MuteControl(std::shared_ptr<const Context> context, const MuteControlParameters& params = {});

    bool GetIsMuted() const TOLVI_NONBLOCKING { return muted_.load(std::memory_order_relaxed); }
    // Any thread except real-time ones; tells the server of the change.
    void SetIsMuted(bool muted);

    // Real-time: replaces the block with silence when muted.
    void ApplyProcessing(Float32* frames, UInt32 frameCount, UInt32 channelCount) const TOLVI_NONBLOCKING;

protected:
    bool Answers(const AudioObjectPropertyAddress& address) const override;
    std::optional<PropertyValue> ReadProperty(const AudioObjectPropertyAddress& address,
                                              const Qualifier& qualifier) const override;
    bool IsSettable(const AudioObjectPropertyAddress& address) const override;
    OSStatus WriteProperty(const AudioObjectPropertyAddress& address, UInt32 inDataSize,
                           const void* inData) override;

private:
    // immutable
    const MuteControlParameters params_;
    // atomic
    std::atomic<bool> muted_;
};

} // namespace aspl
