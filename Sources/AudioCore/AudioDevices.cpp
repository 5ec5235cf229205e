/*
 * Reads the device list, per-device facts and the default devices from the HAL, and writes the
 * default input and the output volume. inputDevices() and outputDevices() walk allDeviceIDs() and
 * run describe() on each ID with their direction's scope. describe() drops devices with no
 * channels in that scope and the application's tap aggregates, then fills UID, name, rate and
 * transport, with fallbacks. Every read checks both status and returned size, so failures become
 * empty lists, absent values, 0 or false instead of errors.
 */
#include "AudioDevices.h"

#include "CA.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace audiocore::AudioDevices {
namespace {

AudioObjectPropertyAddress globalAddress(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

// A list of 32-bit object IDs from a property of the system object: size first, then the IDs.
std::vector<AudioObjectID> readIDList(AudioObjectPropertySelector selector) {
    // The size is read first so the vector holds exactly as many IDs as the list had at that
    // moment.
    const AudioObjectPropertyAddress address = globalAddress(selector);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &address, 0, nullptr, &size) != noErr)
        return {};
    // Only whole IDs are kept; a 10-byte answer would give 2 IDs.
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (ids.empty())
        return {};
    // The byte count passed in is the buffer's own size, so the HAL cannot write past it even if
    // the list grew between the two calls.
    size = static_cast<UInt32>(ids.size() * sizeof(AudioObjectID));
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, ids.data()) !=
        noErr)
        return {};
    // The HAL reports how much it wrote, and shrinking to that drops slots left empty when devices
    // vanished between the two calls; with room for 12 IDs and 40 bytes written, 10 are kept.
    ids.resize(size / sizeof(AudioObjectID));
    return ids;
}

// Total channels of a device's streams in one direction; 0 when the configuration cannot be read.
int channelCount(AudioObjectID device, AudioObjectPropertyScope scope) {
    // The stream configuration for a scope is an AudioBufferList, and each of its buffers adds its
    // channel count to the total.
    const AudioObjectPropertyAddress address{kAudioDevicePropertyStreamConfiguration, scope,
                                             kAudioObjectPropertyElementMain};
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(device, &address, 0, nullptr, &size) != noErr || size == 0)
        return 0;
    // max_align_t storage keeps the buffer list properly aligned.
    std::vector<std::max_align_t> storage((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    if (AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, storage.data()) != noErr)
        return 0;
    // A reply too short to hold even the buffer count cannot be read, so the device counts as
    // having no channels and is left out of the lists.
    if (size < offsetof(AudioBufferList, mBuffers))
        return 0;
    const auto* list = reinterpret_cast<const AudioBufferList*>(storage.data());
    // Only buffers that were written in full count; a short answer cannot claim more than it holds.
    const std::size_t fitting = (size - offsetof(AudioBufferList, mBuffers)) / sizeof(AudioBuffer);
    // Example: with an 8-byte header and 16-byte buffers, a 40-byte reply fits 2 buffers, so a
    // claimed mNumberBuffers of 5 reads only 2.
    const std::size_t buffers = std::min<std::size_t>(list->mNumberBuffers, fitting);
    // The sum is kept in 64 bits and clamped to the int maximum, so many large channel counts
    // cannot overflow the result.
    long long total = 0;
    for (std::size_t i = 0; i < buffers; ++i)
        total += list->mBuffers[i].mNumberChannels;
    return total > 0x7fffffff ? 0x7fffffff : static_cast<int>(total);
}

double nominalRate(AudioObjectID device) {
    const AudioObjectPropertyAddress address = globalAddress(kAudioDevicePropertyNominalSampleRate);
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    // A failed or wrong-sized answer gives 0, which the device structs document as the unknown
    // rate.
    if (AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, &rate) != noErr ||
        size != sizeof rate)
        return 0;
    return rate;
}

// The fields every listed device has, whatever its direction; absent for a device to leave out.
struct Common {
    std::string uid;
    std::string name;
    int channels = 0;
    double sampleRate = 0;
    std::string transport;
};

// Channels are read first, so a device with none in this scope is skipped before any other
// property is read.
std::optional<Common> describe(AudioObjectID id, AudioObjectPropertyScope scope) {
    Common c;
    c.channels = channelCount(id, scope);
    if (c.channels == 0)
        return std::nullopt;
    // A missing UID becomes "device-" plus the object ID, e.g. "device-73", so every listed device
    // has a non-empty UID; the prefix check below runs on this value.
    c.uid = CA::string(id, kAudioDevicePropertyDeviceUID).value_or("device-" + std::to_string(id));
    // Our own tap aggregates are plumbing, not devices the user may pick.
    if (c.uid.starts_with(tapDevicePrefix))
        return std::nullopt;
    // A missing name becomes "Audio device " plus the ID, e.g. "Audio device 73".
    c.name = CA::string(id, kAudioObjectPropertyName).value_or("Audio device " + std::to_string(id));
    c.sampleRate = nominalRate(id);
    c.transport = CA::transportName(id);
    return c;
}

std::optional<AudioObjectID> readDefault(AudioObjectPropertySelector selector) {
    const AudioObjectPropertyAddress address = globalAddress(selector);
    AudioObjectID id = 0;
    UInt32 size = sizeof id;
    // An answer of kAudioObjectUnknown means the system names no default device, and it is
    // reported as absent, just like a failed read.
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, &id) != noErr ||
        size != sizeof id || id == kAudioObjectUnknown)
        return std::nullopt;
    return id;
}

} // namespace

// Each call reads every device anew and keeps the HAL's order; output devices are built the same
// way with output scope.
std::vector<AudioInputDevice> inputDevices() {
    std::vector<AudioInputDevice> devices;
    for (AudioObjectID id : allDeviceIDs())
        if (auto c = describe(id, kAudioObjectPropertyScopeInput))
            devices.push_back({id, std::move(c->uid), std::move(c->name), c->channels, c->sampleRate,
                               std::move(c->transport)});
    return devices;
}

std::vector<AudioOutputDevice> outputDevices() {
    std::vector<AudioOutputDevice> devices;
    for (AudioObjectID id : allDeviceIDs())
        if (auto c = describe(id, kAudioObjectPropertyScopeOutput))
            devices.push_back({id, std::move(c->uid), std::move(c->name), c->channels, c->sampleRate,
                               std::move(c->transport)});
    return devices;
}

std::vector<AudioObjectID> allDeviceIDs() {
    return readIDList(kAudioHardwarePropertyDevices);
}

std::optional<AudioObjectID> defaultInputDeviceID() {
    return readDefault(kAudioHardwarePropertyDefaultInputDevice);
}

std::optional<AudioObjectID> defaultOutputDeviceID() {
    return readDefault(kAudioHardwarePropertyDefaultOutputDevice);
}

bool setDefaultInputDevice(AudioObjectID device) {
    const AudioObjectPropertyAddress address = globalAddress(kAudioHardwarePropertyDefaultInputDevice);
    return AudioObjectSetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, sizeof device,
                                      &device) == noErr;
}

// Elements 0, 1 and 2 are tried in turn, the master element and two channel elements as the header
// says. Each is skipped unless it exists and is settable, and one failing element does not stop
// the rest; a device with volume only on elements 1 and 2 still returns true.
bool setOutputVolume(AudioObjectID device, Float32 volume) {
    bool any = false;
    for (AudioObjectPropertyElement element : {0u, 1u, 2u}) {
        const AudioObjectPropertyAddress address{kAudioDevicePropertyVolumeScalar,
                                                 kAudioObjectPropertyScopeOutput, element};
        if (!AudioObjectHasProperty(device, &address))
            continue;
        Boolean settable = false;
        if (AudioObjectIsPropertySettable(device, &address, &settable) != noErr || !settable)
            continue;
        if (AudioObjectSetPropertyData(device, &address, 0, nullptr, sizeof volume, &volume) == noErr)
            any = true;
    }
    return any;
}

} // namespace audiocore::AudioDevices
