/*
 * Builds the aggregate on IODevice: its input layout is the main subdevice's input streams
 * followed by one TapObject::channels stream per tap. Each input cycle lets the main subdevice
 * write its part directly into the aggregate's buffers, then reads each tap at the cycle's host
 * time. Identity properties come from the config, and output is dropped.
 */
#include "AggregateDevice.h"

#include <algorithm>

namespace host {
namespace {

// For a main device with inputs {2, 1} and two taps, the input layout is {2, 1,
// TapObject::channels, TapObject::channels}.
StreamLayout layoutOf(const AggregateConfig& config) {
    StreamLayout layout;
    if (config.main)
        layout.input = config.main->layout().input;
    layout.input.insert(layout.input.end(), config.taps.size(), TapObject::channels);
    layout.output = config.outputStreams;
    return layout;
}

} // namespace

// The base is built from `config` before it is moved into config_. mainInput_ has room for at
// least one buffer, and positions_ holds one read position per tap, matched to config_.taps by
// index.
AggregateDevice::AggregateDevice(AudioObjectID id, AggregateConfig config)
    : IODevice(id, kAudioAggregateDeviceClassID, layoutOf(config), config.bufferFrames, config.sampleRate,
               config.driftPpm)
    , config_(std::move(config))
    , mainStreams_(config_.main ? config_.main->layout().input.size() : 0)
    , mainInput_(TOLVI_AUDIO_BUFFER_LIST_SIZE(std::max<std::size_t>(mainStreams_, 1)))
    , positions_(config_.taps.size()) {}

AggregateDevice::~AggregateDevice() {
    // Called here, before this object's members are destroyed, because a cycle uses config_,
    // mainInput_ and positions_.
    haltIO();
}

bool AggregateDevice::usesTap(AudioObjectID tap) const {
    return std::any_of(config_.taps.begin(), config_.taps.end(),
                       [&](const auto& t) { return t->id() == tap; });
}

bool AggregateDevice::hasProperty(const AudioObjectPropertyAddress& a) const {
    if (const std::optional<bool> io = hasIOProperty(a))
        return *io;
    switch (a.mSelector) {
    case kAudioDevicePropertyDeviceUID:
    case kAudioObjectPropertyName:
    case kAudioDevicePropertyTransportType:
    case kAudioDevicePropertyDeviceIsAlive:
        return isDeviceWide(a);
    default:
        return HalObject::hasProperty(a);
    }
}

OSStatus AggregateDevice::getProperty(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                      PropertyValue& out) const {
    if (!hasProperty(a))
        return kAudioHardwareUnknownPropertyError;
    if (readIOProperty(a, out))
        return kAudioHardwareNoError;
    switch (a.mSelector) {
    case kAudioDevicePropertyDeviceUID:
        out = PropertyValue::string(config_.uid);
        return kAudioHardwareNoError;
    case kAudioObjectPropertyName:
        out = PropertyValue::string(config_.name);
        return kAudioHardwareNoError;
    case kAudioDevicePropertyTransportType:
        out = PropertyValue::scalar<UInt32>(kAudioDeviceTransportTypeAggregate);
        return kAudioHardwareNoError;
    case kAudioDevicePropertyDeviceIsAlive:
        out = PropertyValue::scalar<UInt32>(1);
        return kAudioHardwareNoError;
    default:
        return HalObject::getProperty(a, qualifier, out);
    }
}

void AggregateDevice::produceInput(AudioBufferList& input, Float64 sampleTime, UInt32 frames) {
    // The main subdevice gets input only when the list has room for all its streams; its list
    // points at the first mainStreams_ buffers.
    if (mainStreams_ > 0 && input.mNumberBuffers >= mainStreams_) {
        // The main subdevice runs on the same clock: its inputs are heard at the same sample times.
        auto* list = reinterpret_cast<AudioBufferList*>(mainInput_.data());
        list->mNumberBuffers = static_cast<UInt32>(mainStreams_);
        for (std::size_t s = 0; s < mainStreams_; ++s)
            list->mBuffers[s] = input.mBuffers[s];
        config_.main->inputAt(*list, sampleTime, frames);
    }
    const uint64_t hostTime = hostTimeAt(sampleTime);
    // Tap t fills buffer mainStreams_ + t, stopping when the list runs out; zeroing first leaves
    // silence wherever the tap writes nothing.
    for (std::size_t t = 0; t < config_.taps.size() && mainStreams_ + t < input.mNumberBuffers; ++t) {
        auto* data = static_cast<float*>(input.mBuffers[mainStreams_ + t].mData);
        std::fill_n(data, std::size_t{frames} * TapObject::channels, 0.0f);
        config_.taps[t]->read(data, frames, hostTime, ticksPerFrame(), positions_[t]);
    }
}

void AggregateDevice::consumeOutput(AudioBuffers&, Float64, UInt32) {}

} // namespace host
