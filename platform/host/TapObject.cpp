#include "TapObject.h"

#include <algorithm>

namespace host {

TapObject::TapObject(AudioObjectID id, const CATapDescription& description, double sampleRate)
    : HalObject(id, kAudioTapClassID)
    , uid_(description.UUIDString())
    , name_(description.name())
    , private_(description.isPrivate())
    , muteBehavior_(description.muteBehavior())
    , mixdown_(description.isMixdown())
    , processIDs_(description.processes())
    , sampleRate_(sampleRate) {}

bool TapObject::hasProperty(const AudioObjectPropertyAddress& a) const {
    if (a.mScope != kAudioObjectPropertyScopeGlobal || a.mElement != kAudioObjectPropertyElementMain)
        return HalObject::hasProperty(a);
    switch (a.mSelector) {
    case kAudioTapPropertyUID:
    case kAudioTapPropertyFormat:
    case kAudioObjectPropertyName:
        return true;
    default:
        return HalObject::hasProperty(a);
    }
}

OSStatus TapObject::getProperty(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                PropertyValue& out) const {
    if (!hasProperty(a))
        return kAudioHardwareUnknownPropertyError;
    switch (a.mSelector) {
    case kAudioTapPropertyUID:
        out = PropertyValue::string(uid_);
        return kAudioHardwareNoError;
    case kAudioTapPropertyFormat:
        out = PropertyValue::scalar(format());
        return kAudioHardwareNoError;
    case kAudioObjectPropertyName:
        out = PropertyValue::string(name_);
        return kAudioHardwareNoError;
    default:
        return HalObject::getProperty(a, qualifier, out);
    }
}

AudioStreamBasicDescription TapObject::format() const {
    AudioStreamBasicDescription f{};
    f.mSampleRate = sampleRate_;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    f.mBytesPerFrame = channels * sizeof(float);
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

bool TapObject::selects(AudioObjectID process) const {
    const bool listed = std::find(processIDs_.begin(), processIDs_.end(), process) != processIDs_.end();
    return mixdown_ ? listed : !listed;
}

void TapObject::setSources(std::vector<std::shared_ptr<ProcessObject>> sources) {
    std::lock_guard lock(sourcesMutex_);
    if (!destroyed_)
        sources_ = std::move(sources);
}

bool TapObject::captures(AudioObjectID process) const {
    std::lock_guard lock(sourcesMutex_);
    return std::any_of(sources_.begin(), sources_.end(), [&](const auto& p) { return p->id() == process; });
}

void TapObject::markDestroyed() {
    std::lock_guard lock(sourcesMutex_);
    destroyed_ = true;
    sources_.clear();
}

void TapObject::render(float* out, UInt32 frames, double sampleTime, double rate, float* scratch) const {
    std::lock_guard lock(sourcesMutex_);
    for (const auto& p : sources_) {
        // A tap hears what the process plays, also while the tap keeps it from being heard elsewhere.
        const SignalGenerator* signal = p->signal();
        if (signal == nullptr || !p->isAlive() || !p->isRunningOutput())
            continue;
        signal->render(scratch, channels, 0, static_cast<int64_t>(sampleTime), frames, rate);
        for (std::size_t i = 0; i < std::size_t{frames} * channels; ++i)
            out[i] += scratch[i];
    }
}

} // namespace host
