// The device's properties as the server reads them.
#include <aspl/Device.h>

namespace aspl {

namespace {

// Global and wildcard scopes match every stream; an input or output scope matches only streams of
// that scope.
bool scopeMatches(AudioObjectPropertyScope asked, const Stream& stream) {
    return asked == kAudioObjectPropertyScopeGlobal || asked == kAudioObjectPropertyScopeWildcard ||
           asked == stream.GetScope();
}

} // namespace

// GetStreams returns a copy taken under objectsMutex_, so the filtering runs without the lock.
std::vector<AudioObjectID> Device::StreamIDs(AudioObjectPropertyScope scope) const {
    std::vector<AudioObjectID> ids;
    for (const auto& s : GetStreams())
        if (scopeMatches(scope, *s))
            ids.push_back(s->GetID());
    return ids;
}

// E.g. output scope with two output streams of 2 and 6 channels gives mNumberBuffers 2 with
// channel counts 2 and 6; a scope with no streams gives a list with 0 buffers.
std::vector<UInt8> Device::StreamConfiguration(AudioObjectPropertyScope scope) const {
    // One buffer per stream of the scope, with the stream's channel count.
    std::vector<UInt32> channels;
    for (const auto& s : GetStreams())
        if (scopeMatches(scope, *s))
            channels.push_back(s->GetChannelCount());
    // Zero-filled storage sized by TOLVI_AUDIO_BUFFER_LIST_SIZE for the buffer count, then viewed
    // in place as the list.
    std::vector<UInt8> bytes(TOLVI_AUDIO_BUFFER_LIST_SIZE(channels.size()), 0);
    auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
    list->mNumberBuffers = static_cast<UInt32>(channels.size());
    for (size_t i = 0; i < channels.size(); ++i)
        list->mBuffers[i] = AudioBuffer{channels[i], 0, nullptr};
    return bytes;
}

// Adding a selector here needs a matching case in ReadProperty, or its read falls through to
// Object.
bool Device::Answers(const AudioObjectPropertyAddress& address) const {
    switch (address.mSelector) {
    case kAudioObjectPropertyName:
    case kAudioObjectPropertyManufacturer:
    case kAudioObjectPropertySerialNumber:
    case kAudioObjectPropertyFirmwareVersion:
    case kAudioObjectPropertyControlList:
    case kAudioDevicePropertyDeviceUID:
    case kAudioDevicePropertyModelUID:
    case kAudioDevicePropertyConfigurationApplication:
    case kAudioDevicePropertyTransportType:
    case kAudioDevicePropertyRelatedDevices:
    case kAudioDevicePropertyClockDomain:
    case kAudioDevicePropertyClockIsStable:
    case kAudioDevicePropertyClockAlgorithm:
    case kAudioDevicePropertyDeviceIsAlive:
    case kAudioDevicePropertyDeviceIsRunning:
    case kAudioDevicePropertyDeviceCanBeDefaultDevice:
    case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
    case kAudioDevicePropertyLatency:
    case kAudioDevicePropertyStreams:
    case kAudioDevicePropertySafetyOffset:
    case kAudioDevicePropertyNominalSampleRate:
    case kAudioDevicePropertyAvailableNominalSampleRates:
    case kAudioDevicePropertyIsHidden:
    case kAudioDevicePropertyZeroTimeStampPeriod:
    case kAudioDevicePropertyStreamConfiguration:
        return true;
    default:
        return Object::Answers(address);
    }
}

// Answers a value for each selector Answers claims, mostly straight from the immutable parameters;
// the rest go to Object::ReadProperty.
std::optional<PropertyValue> Device::ReadProperty(const AudioObjectPropertyAddress& address,
                                                  const Qualifier& qualifier) const {
    // Booleans are published as UInt32 1 or 0.
    const auto flag = [](bool b) { return PropertyValue::Scalar(static_cast<UInt32>(b ? 1 : 0)); };
    switch (address.mSelector) {
    case kAudioObjectPropertyName:
        // Read through the virtual GetName rather than params_.Name.
        return PropertyValue::String(GetName());
    case kAudioObjectPropertyManufacturer:
        return PropertyValue::String(params_.Manufacturer);
    case kAudioObjectPropertySerialNumber:
        return PropertyValue::String(params_.SerialNumber);
    case kAudioObjectPropertyFirmwareVersion:
        return PropertyValue::String(params_.FirmwareVersion);
    case kAudioDevicePropertyDeviceUID:
        return PropertyValue::String(params_.DeviceUID);
    case kAudioDevicePropertyModelUID:
        return PropertyValue::String(params_.ModelUID);
    case kAudioDevicePropertyConfigurationApplication:
        return PropertyValue::String(params_.ConfigurationApplicationBundleID);
    case kAudioObjectPropertyControlList: {
        std::vector<AudioObjectID> ids;
        // Reads controls_ under objectsMutex_ alone, which the rule that changes take both locks
        // allows.
        std::lock_guard lock(objectsMutex_);
        for (const auto& c : controls_)
            ids.push_back(c->GetID());
        return PropertyValue::List(ids);
    }
    case kAudioDevicePropertyTransportType:
        return PropertyValue::Scalar(params_.TransportType);
    case kAudioDevicePropertyRelatedDevices:
        // The device lists only itself as related.
        return PropertyValue::List(std::vector<AudioObjectID>{GetID()});
    case kAudioDevicePropertyClockDomain:
        return PropertyValue::Scalar(params_.ClockDomain);
    case kAudioDevicePropertyClockIsStable:
        return flag(params_.ClockIsStable);
    case kAudioDevicePropertyClockAlgorithm:
        return PropertyValue::Scalar(params_.ClockAlgorithm);
    case kAudioDevicePropertyDeviceIsAlive:
        // Always reported alive and never hidden, whatever the parameters say.
        return flag(true);
    case kAudioDevicePropertyIsHidden:
        return flag(false);
    case kAudioDevicePropertyDeviceIsRunning:
        // Reads the atomic running count, without taking ioLock_.
        return flag(IsRunning());
    case kAudioDevicePropertyDeviceCanBeDefaultDevice:
        return flag(params_.CanBeDefault);
    case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
        return flag(params_.CanBeDefaultForSystemSounds);
    case kAudioDevicePropertyLatency:
        return PropertyValue::Scalar(params_.Latency);
    case kAudioDevicePropertySafetyOffset:
        return PropertyValue::Scalar(params_.SafetyOffset);
    case kAudioDevicePropertyZeroTimeStampPeriod:
        return PropertyValue::Scalar(GetZeroTimeStampPeriod());
    case kAudioDevicePropertyNominalSampleRate:
        // Stored as UInt32 Hz but published as Float64.
        return PropertyValue::Scalar(static_cast<Float64>(params_.SampleRate));
    case kAudioDevicePropertyAvailableNominalSampleRates: {
        const auto rate = static_cast<Float64>(params_.SampleRate);
        // A single range whose minimum and maximum are both the nominal rate, e.g. 48000 to 48000,
        // so no other rate is offered.
        return PropertyValue::List(std::vector<AudioValueRange>{{rate, rate}});
    }
    case kAudioDevicePropertyStreams:
        // Filtered by the address's scope: global returns every stream, output only the output
        // streams.
        return PropertyValue::List(StreamIDs(address.mScope));
    case kAudioDevicePropertyStreamConfiguration:
        // Same scope filter, with one AudioBuffer per matching stream.
        return PropertyValue::Bytes(StreamConfiguration(address.mScope));
    default:
        return Object::ReadProperty(address, qualifier);
    }
}

} // namespace aspl
