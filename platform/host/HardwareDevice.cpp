/*
 * Simulates one hardware audio device on top of IODevice. It answers device-wide property queries
 * from its config and keeps one atomic volume per output element, with element 0 as the master. It
 * fills input buffers from the signal generator and sends output through the gains into a level
 * meter and, when a record path is set, a WAV file. Controls such as unplug and rate changes
 * update state and then report the changed address through the notifier given at construction. The
 * recording is touched only under recordingMutex_, so I/O-thread writes never overlap close,
 * release or adopt calls from other threads.
 */
#include "HardwareDevice.h"

#include <CoreAudio/HostTime.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace host {
HardwareDevice::HardwareDevice(AudioObjectID id, DeviceConfig config, PropertyNotifier notifier)
    : IODevice(id, kAudioDeviceClassID, StreamLayout{config.inputStreams, config.outputStreams},
               config.bufferFrames, config.sampleRate, config.driftPpm)
    , config_(std::move(config))
    , notifier_(std::move(notifier))
    , signal_(config_.input)
    , volumes_(new std::atomic<float>[layout().channels(false) + 1])
    , meter_(layout().channels(false)) {
    // Every element starts at unity gain, so output passes unchanged until a client sets a volume.
    for (UInt32 e = 0; e <= layout().channels(false); ++e)
        volumes_[e].store(1.0f);
    // A file is opened only when there is a path and at least one output channel; the rate is
    // rounded to an integer, so 44100.0 becomes 44100.
    if (!config_.recordPath.empty() && layout().channels(false) > 0) {
        std::string error;
        recording_ =
            WavWriter::create(config_.recordPath, static_cast<uint32_t>(std::lround(config_.sampleRate)),
                              layout().channels(false), error);
        // A failed open throws with the writer's message, so no device exists that was meant to
        // record but cannot.
        if (!recording_)
            throw std::runtime_error(error);
    }
    // The configured faults count from the host time at construction;
    // HardwareDevices::restartFaultSchedules re-bases them later.
    scheduleFaults(config_.cycleFaults, AudioGetCurrentHostTime());
}

HardwareDevice::~HardwareDevice() {
    // Halting first ends the cycles that write into the file before the file is closed.
    haltIO();
    closeRecording();
}

// An element needs both a listing in the config and a slot in volumes_, so a listed element 5 on a
// 2-channel device exposes no control; this keeps every later index into volumes_ in range.
bool HardwareDevice::hasVolumeElement(UInt32 element) const {
    return std::find(config_.volumeElements.begin(), config_.volumeElements.end(), element) !=
               config_.volumeElements.end() &&
           element <= layout().channels(false);
}

bool HardwareDevice::hasProperty(const AudioObjectPropertyAddress& a) const {
    // When the IODevice layer has an answer for the address, yes or no, that answer is final.
    if (const std::optional<bool> io = hasIOProperty(a))
        return *io;
    switch (a.mSelector) {
    case kAudioDevicePropertyDeviceUID:
    case kAudioObjectPropertyName:
    case kAudioObjectPropertyManufacturer:
    case kAudioDevicePropertyTransportType:
    case kAudioDevicePropertyDeviceIsAlive:
        // These are offered only at addresses that isDeviceWide accepts.
        return isDeviceWide(a);
    case kAudioDevicePropertyVolumeScalar:
        // Volume exists only in output scope, and only for elements that pass hasVolumeElement.
        return a.mScope == kAudioObjectPropertyScopeOutput && hasVolumeElement(a.mElement);
    default:
        return HalObject::hasProperty(a);
    }
}

OSStatus HardwareDevice::isPropertySettable(const AudioObjectPropertyAddress& a, bool& settable) const {
    if (!hasProperty(a))
        return kAudioHardwareUnknownPropertyError;
    // The volume scalar is the only writable property; every other supported address reports not
    // settable.
    settable = a.mSelector == kAudioDevicePropertyVolumeScalar;
    return kAudioHardwareNoError;
}

OSStatus HardwareDevice::getProperty(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                     PropertyValue& out) const {
    if (!hasProperty(a))
        return kAudioHardwareUnknownPropertyError;
    // I/O properties are filled by the base layer first; the switch below handles only this
    // device's own properties.
    if (readIOProperty(a, out))
        return kAudioHardwareNoError;
    switch (a.mSelector) {
    case kAudioDevicePropertyDeviceUID:
        // A test can clear this flag so that reading the UID fails, while hasProperty still
        // reports the property as present.
        if (!uidReadable_.load())
            return kAudioHardwareUnspecifiedError;
        out = PropertyValue::string(config_.uid);
        return kAudioHardwareNoError;
    case kAudioObjectPropertyName:
        if (!nameReadable_.load())
            return kAudioHardwareUnspecifiedError;
        out = PropertyValue::string(config_.name);
        return kAudioHardwareNoError;
    case kAudioObjectPropertyManufacturer:
        out = PropertyValue::string(config_.manufacturer);
        return kAudioHardwareNoError;
    case kAudioDevicePropertyTransportType:
        out = PropertyValue::scalar<UInt32>(config_.transport);
        return kAudioHardwareNoError;
    case kAudioDevicePropertyDeviceIsAlive:
        out = PropertyValue::scalar<UInt32>(isAlive() ? 1 : 0);
        return kAudioHardwareNoError;
    case kAudioDevicePropertyVolumeScalar:
        // hasProperty has already confirmed that the element has a slot.
        out = PropertyValue::scalar<Float32>(volume(a.mElement));
        return kAudioHardwareNoError;
    default:
        return HalObject::getProperty(a, qualifier, out);
    }
}

OSStatus HardwareDevice::setProperty(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                     const void* data, UInt32 size) {
    // Any other selector, or a volume address the device does not offer, goes to the base class,
    // which decides the error.
    if (a.mSelector != kAudioDevicePropertyVolumeScalar || !hasProperty(a))
        return HalObject::setProperty(a, qualifier, data, size);
    Float32 v = 0;
    if (!readSetValue(data, size, v))
        return kAudioHardwareBadPropertySizeError;
    // NaN and infinities are refused rather than clamped.
    if (!std::isfinite(v))
        return kAudioHardwareIllegalOperationError;
    // Out-of-range values are pinned, so 1.5 becomes 1.0 and -0.2 becomes 0.0.
    v = std::clamp(v, 0.0f, 1.0f);
    // exchange returns the previous value, so listeners hear only of real changes; setting 0.5
    // twice notifies once.
    if (volumes_[a.mElement].exchange(v) != v)
        notify({a});
    return kAudioHardwareNoError;
}

float HardwareDevice::volume(UInt32 element) const {
    // Elements past the last output channel read as silent.
    return element <= layout().channels(false) ? volumes_[element].load() : 0.0f;
}

void HardwareDevice::notify(std::vector<AudioObjectPropertyAddress> addresses) const {
    // An empty notifier turns every notification into a no-op.
    if (notifier_)
        notifier_(id(), addresses);
}

void HardwareDevice::unplug() {
    // The exchange makes unplug run once: a second call finds the flag already false and neither
    // halts nor notifies.
    if (!alive_.exchange(false))
        return;
    haltIO();
    notify({{kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeGlobal,
             kAudioObjectPropertyElementMain}});
}

void HardwareDevice::changeNominalRate(double rate) {
    // Zero, negative and unchanged rates are ignored, so listeners are not told of a change that
    // did not happen.
    if (rate <= 0 || rate == nominalRate())
        return;
    setNominalRate(rate);
    notify({{kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal,
             kAudioObjectPropertyElementMain}});
}

void HardwareDevice::bufferFramesChanged() {
    notify({{kAudioDevicePropertyBufferFrameSize, kAudioObjectPropertyScopeGlobal,
             kAudioObjectPropertyElementMain}});
}

void HardwareDevice::changeDriftPpm(double ppm) {
    // Unlike a rate change, a drift change is not announced to listeners.
    setDriftPpm(ppm);
}

void HardwareDevice::setUIDReadable(bool readable) {
    uidReadable_.store(readable);
}
void HardwareDevice::setNameReadable(bool readable) {
    nameReadable_.store(readable);
}

void HardwareDevice::closeRecording() {
    std::lock_guard lock(recordingMutex_);
    // The writer is closed but kept, so recordedFrames still answers; releaseRecording can still
    // hand it on.
    if (recording_)
        recording_->close();
}

std::unique_ptr<WavWriter> HardwareDevice::releaseRecording() {
    std::lock_guard lock(recordingMutex_);
    // After this, recording_ is null: consumeOutput stops writing and closeRecording leaves the
    // handed-over file alone.
    return std::move(recording_);
}

void HardwareDevice::adoptRecording(std::unique_ptr<WavWriter> recording) {
    std::lock_guard lock(recordingMutex_);
    recording_ = std::move(recording);
}

uint64_t HardwareDevice::recordedFrames() const {
    std::lock_guard lock(recordingMutex_);
    return recording_ ? recording_->framesWritten() : 0;
}

void HardwareDevice::produceInput(AudioBufferList& input, Float64 sampleTime, UInt32 frames) {
    const double rate = nominalRate();
    // first is the device-wide channel index of each stream's first channel; streams of 2 and 1
    // channels render channels 0–1 and 2, all at the same sample time.
    UInt32 first = 0;
    for (UInt32 s = 0; s < input.mNumberBuffers; ++s) {
        AudioBuffer& b = input.mBuffers[s];
        signal_.render(static_cast<float*>(b.mData), b.mNumberChannels, first,
                       static_cast<int64_t>(sampleTime), frames, rate);
        first += b.mNumberChannels;
    }
}

void HardwareDevice::consumeOutput(AudioBuffers& output, Float64, UInt32 frames) {
    const auto& streams = output.streamChannels();
    // Relaxed loads are enough because each gain is an independent value; a volume set mid-cycle
    // may apply from the next channel or cycle.
    const float master = volumes_[0].load(std::memory_order_relaxed);
    UInt32 first = 0;
    for (std::size_t s = 0; s < streams.size(); ++s) {
        float* data = output.stream(s);
        const UInt32 channels = streams[s];
        for (UInt32 c = 0; c < channels; ++c) {
            // Per-channel elements start at 1; after a 2-channel stream, the next stream's channel
            // 0 uses element 3, scaled by the master.
            const float gain = master * volumes_[first + c + 1].load(std::memory_order_relaxed);
            if (gain != 1.0f)
                for (UInt32 i = 0; i < frames; ++i)
                    data[std::size_t{i} * channels + c] *= gain;
        }
        // The meter sees the samples after gain, so levels match what is played.
        meter_.measure(data, channels, first, frames);
        first += channels;
    }
    // Holding the lock for the whole write makes a concurrent close, release or adopt wait until
    // the cycle's frames are in the file.
    std::lock_guard lock(recordingMutex_);
    if (!recording_)
        return;
    // A single stream is already interleaved across all device channels, so it goes to the file as
    // it is.
    if (streams.size() == 1) {
        recording_->write(output.stream(0), frames);
        return;
    }
    // Several streams: the file holds all channels of the device, interleaved in stream order.
    thread_local std::vector<float> joined;
    // Example: streams of 2 and 1 channels give total 3, and frame i of the second stream's
    // channel 0 lands at joined[i*3+2].
    const UInt32 total = output.totalChannels();
    joined.resize(std::size_t{total} * frames);
    first = 0;
    for (std::size_t s = 0; s < streams.size(); ++s) {
        const float* data = output.stream(s);
        for (UInt32 i = 0; i < frames; ++i)
            for (UInt32 c = 0; c < streams[s]; ++c)
                joined[std::size_t{i} * total + first + c] = data[std::size_t{i} * streams[s] + c];
        first += streams[s];
    }
    recording_->write(joined.data(), frames);
}

} // namespace host
