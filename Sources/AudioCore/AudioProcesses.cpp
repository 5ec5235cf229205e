/*
 * Lists the HAL's process objects as AudioProcess values and translates a PID into its process
 * object. list() reads the system's process object list and skips any entry whose PID cannot be
 * read or is not positive. For each entry it keeps, it then reads the bundle ID, the two running
 * flags and the input devices. The small readers check both status and returned size, so an
 * unreadable field becomes a default value, not an error.
 */
#include "AudioProcesses.h"

#include "CA.h"

#include <CoreAudio/AudioHardwareTapping.h>

namespace audiocore::AudioProcesses {
namespace {

AudioObjectPropertyAddress globalAddress(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

// A list of 32-bit object IDs: size first, then the IDs; empty when either read fails.
std::vector<AudioObjectID> readIDs(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(object, &address, 0, nullptr, &size) != noErr)
        return {};
    // Only whole IDs are kept; the second read may return fewer bytes, and the resize below keeps
    // only what was written.
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (ids.empty())
        return {};
    size = static_cast<UInt32>(ids.size() * sizeof(AudioObjectID));
    if (AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, ids.data()) != noErr)
        return {};
    ids.resize(size / sizeof(AudioObjectID));
    return ids;
}

template <typename T>
std::optional<T> readScalar(AudioObjectID object, AudioObjectPropertySelector selector) {
    const AudioObjectPropertyAddress address = globalAddress(selector);
    // The value starts zeroed and the returned size is checked, so a short answer yields absent
    // rather than a partly filled value.
    T value{};
    UInt32 size = sizeof value;
    if (AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &value) != noErr ||
        size != sizeof value)
        return std::nullopt;
    return value;
}

bool isRunning(AudioObjectID process, AudioObjectPropertySelector selector) {
    // Any non-zero flag counts as running, and an unreadable flag counts as not running.
    return readScalar<UInt32>(process, selector).value_or(0) != 0;
}

} // namespace

std::vector<AudioProcess> list() {
    std::vector<AudioProcess> processes;
    const auto ids =
        readIDs(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyProcessObjectList));
    for (AudioObjectID id : ids) {
        const auto pid = readScalar<int32_t>(id, kAudioProcessPropertyPID);
        // Skipping these entries is what keeps every listed pid above 0.
        if (!pid || *pid <= 0)
            continue;
        AudioProcess process;
        process.id = id;
        process.pid = *pid;
        // A process with no readable bundle ID gets "" rather than being dropped.
        process.bundleID = CA::string(id, kAudioProcessPropertyBundleID).value_or("");
        process.isPlaying = isRunning(id, kAudioProcessPropertyIsRunningOutput);
        process.isRecording = isRunning(id, kAudioProcessPropertyIsRunningInput);
        // Input scope on the devices property limits the list to the devices the process records
        // from.
        process.inputDevices = readIDs(id, {kAudioProcessPropertyDevices, kAudioObjectPropertyScopeInput,
                                            kAudioObjectPropertyElementMain});
        processes.push_back(std::move(process));
    }
    return processes;
}

std::optional<AudioObjectID> object(int32_t pid) {
    const AudioObjectPropertyAddress address =
        globalAddress(kAudioHardwarePropertyTranslatePIDToProcessObject);
    AudioObjectID id = kAudioObjectUnknown;
    UInt32 size = sizeof id;
    // The PID is passed as the qualifier, the data the translation is asked about; an answer of
    // kAudioObjectUnknown means no process object exists for that PID.
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, sizeof pid, &pid, &size, &id) !=
            noErr ||
        size != sizeof id || id == kAudioObjectUnknown)
        return std::nullopt;
    return id;
}

} // namespace audiocore::AudioProcesses
