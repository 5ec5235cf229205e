/*
 * Implements the tap description's value type and forwards the process-tap and aggregate-device
 * calls to the installed server, but only when that server also implements TappingServer. Each
 * call resolves the server through tappingServer before it checks its arguments, so a missing
 * server, or one without a process model, decides the status ahead of a null pointer.
 */
#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreAudio/AudioServer.h>

namespace {

// The installed server's process model; the status to answer when there is none.
std::shared_ptr<coreaudio::TappingServer> tappingServer(OSStatus& status) {
    auto server = coreaudio::audioServer();
    if (!server) {
        status = kAudioHardwareNotRunningError;
        return nullptr;
    }
    // A server that does not also derive from TappingServer casts to null, and the calls then
    // answer kAudioHardwareUnsupportedOperationError instead of kAudioHardwareNotRunningError.
    auto tapping = std::dynamic_pointer_cast<coreaudio::TappingServer>(server);
    status = tapping ? kAudioHardwareNoError : kAudioHardwareUnsupportedOperationError;
    return tapping;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// CATapDescription

CATapDescription::CATapDescription(std::vector<AudioObjectID> processes, bool exclusive)
    : uuid_(CFUUIDCreate(kCFAllocatorDefault))
    , exclusive_(exclusive)
    , processes_(std::move(processes)) {}

// A mixdown passes exclusive as false, so the list names the processes captured; the global-tap
// factory below passes true, so its list names the processes left out.
CATapDescription CATapDescription::initStereoMixdownOfProcesses(std::vector<AudioObjectID> processes) {
    return CATapDescription(std::move(processes), false);
}

CATapDescription
CATapDescription::initStereoGlobalTapButExcludeProcesses(std::vector<AudioObjectID> processes) {
    return CATapDescription(std::move(processes), true);
}

void CATapDescription::setUUID(CFUUIDRef uuid) {
    // A null UUID leaves the current one in place, which keeps UUID() non-null; a given UUID is
    // retained, not adopted.
    if (uuid)
        uuid_ = cf::Ref<CFUUIDRef>::retain(uuid);
}

std::string CATapDescription::UUIDString() const {
    cf::Ref<CFStringRef> text(CFUUIDCreateString(kCFAllocatorDefault, uuid_.get()));
    // Text that cannot be converted yields an empty string rather than an error.
    return cf::toString(text.get()).value_or("");
}

// ---------------------------------------------------------------------------------------------------
// HAL calls

OSStatus AudioHardwareCreateProcessTap(const CATapDescription* inDescription, AudioObjectID* outTapID) {
    OSStatus status = kAudioHardwareNoError;
    auto server = tappingServer(status);
    if (!server)
        return status;
    if (inDescription == nullptr || outTapID == nullptr)
        return kAudioHardwareIllegalOperationError;
    return server->createProcessTap(*inDescription, outTapID);
}

OSStatus AudioHardwareDestroyProcessTap(AudioObjectID inTapID) {
    OSStatus status = kAudioHardwareNoError;
    auto server = tappingServer(status);
    // The destroy calls check no argument, so any ID reaches the server.
    return server ? server->destroyProcessTap(inTapID) : status;
}

OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef inDescription, AudioObjectID* outDeviceID) {
    OSStatus status = kAudioHardwareNoError;
    auto server = tappingServer(status);
    if (!server)
        return status;
    if (inDescription == nullptr || outDeviceID == nullptr)
        return kAudioHardwareIllegalOperationError;
    return server->createAggregateDevice(inDescription, outDeviceID);
}

OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID inDeviceID) {
    OSStatus status = kAudioHardwareNoError;
    auto server = tappingServer(status);
    return server ? server->destroyAggregateDevice(inDeviceID) : status;
}
