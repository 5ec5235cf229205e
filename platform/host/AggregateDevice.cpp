#include "AggregateDevice.h"

#include <algorithm>

namespace host {
namespace {

StreamLayout layoutOf(const AggregateConfig& config) {
    StreamLayout layout;
    layout.input.assign(config.taps.size(), TapObject::channels);
    layout.output = config.outputStreams;
    return layout;
}

} // namespace

AggregateDevice::AggregateDevice(AudioObjectID id, AggregateConfig config)
    : IODevice(id, kAudioAggregateDeviceClassID, layoutOf(config), config.bufferFrames, config.sampleRate,
               config.driftPpm)
    , config_(std::move(config))
    , scratch_(std::size_t{bufferFrames()} * TapObject::channels) {}

AggregateDevice::~AggregateDevice() {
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
    const double rate = nominalRate();
    for (UInt32 s = 0; s < input.mNumberBuffers && s < config_.taps.size(); ++s) {
        auto* data = static_cast<float*>(input.mBuffers[s].mData);
        std::fill_n(data, std::size_t{frames} * TapObject::channels, 0.0f);
        config_.taps[s]->render(data, frames, sampleTime, rate, scratch_.data());
    }
}

void AggregateDevice::consumeOutput(AudioBuffers&, Float64, UInt32) {}

} // namespace host
