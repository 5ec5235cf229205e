/*
 * Gives a tap's UID, format and name as properties, and routes captured audio. capture() keeps one
 * TapFeed for each device that output arrives from. read() mixes every feed into a reader's
 * buffer, at positions the reader keeps for each device. mutex_ guards all the state that changes
 * after construction. markDestroyed() empties that state, and later capture() and setCaptured()
 * calls then do nothing.
 */
#include "TapObject.h"

#include <algorithm>
#include <cmath>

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
    // Only the global scope's main element carries the tap's own properties; any other address
    // goes to the base object.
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
    // Always stereo float: 8 bytes per frame, one frame per packet.
    f.mBytesPerFrame = channels * sizeof(float);
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

bool TapObject::selects(AudioObjectID process) const {
    const bool listed = std::find(processIDs_.begin(), processIDs_.end(), process) != processIDs_.end();
    // With an empty list, a mixdown selects no process and a global tap selects every process.
    return mixdown_ ? listed : !listed;
}

void TapObject::setCaptured(std::vector<AudioObjectID> processes) {
    std::lock_guard lock(mutex_);
    // Once destroyed, a late control cannot fill the capture list again.
    if (!destroyed_)
        captured_ = std::move(processes);
}

bool TapObject::captures(AudioObjectID process) const {
    std::lock_guard lock(mutex_);
    return std::find(captured_.begin(), captured_.end(), process) != captured_.end();
}

void TapObject::markDestroyed() {
    std::lock_guard lock(mutex_);
    destroyed_ = true;
    captured_.clear();
    feeds_.clear();
}

void TapObject::capture(const RenderedOutput& output) {
    std::lock_guard lock(mutex_);
    if (destroyed_)
        return;
    // operator[] makes an empty slot on a device's first output, and the feed is built there.
    auto& feed = feeds_[output.device];
    if (!feed)
        feed = std::make_unique<TapFeed>();
    feed->add(output);
}

void TapObject::read(float* out, UInt32 frames, uint64_t hostTime, double ticksPerFrame,
                     ReadPositions& positions) const {
    // A reader that has fallen this far from where the device's clock puts it (the device's sample
    // times jumped or restarted, its cycle size changed) starts again where the clock says.
    constexpr double maxSlip = 64.0;
    std::lock_guard lock(mutex_);
    for (const auto& [device, feed] : feeds_) {
        // Device frames per reader frame: a reader of 2000 ticks per frame on a device of 1000
        // advances 2 device frames for each of its own.
        const double step = ticksPerFrame / feed->ticksPerFrame();
        // The reader stays one device cycle behind the latest sample time, so it never reads a
        // cycle still being rendered.
        const double due = feed->sampleTimeAt(hostTime) - feed->cycleFrames();
        auto it = positions.find(device);
        // A new device, or a reader more than 64 frames off, jumps to the rounded due position.
        // Within 64 frames the reader keeps its own position, so small clock differences cause no
        // jumps.
        if (it == positions.end() || std::abs(it->second - due) > maxSlip)
            it = positions.insert_or_assign(device, std::round(due)).first;
        feed->mixInto(out, frames, it->second, step);
        it->second += step * frames;
    }
}

} // namespace host
