// The HAL's process model: the process objects of the audio server, process taps described by a
// CATapDescription, and aggregate devices made from a dictionary (private ones carry process taps).
// Like the other HAL calls, these reach the audio server installed in the process; a server that has
// no process model answers kAudioHardwareUnsupportedOperationError.
#pragma once

#include <CoreAudio/AudioHardware.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <sys/types.h>
#include <vector>

// Properties of process objects (class kAudioProcessClassID).
enum : AudioObjectPropertySelector {
    kAudioProcessPropertyPID = 'ppid',            // pid_t
    kAudioProcessPropertyBundleID = 'pbid',       // CFStringRef, the caller releases it
    kAudioProcessPropertyDevices = 'pdv#',        // AudioObjectID[]; scope input: the devices it records from
    kAudioProcessPropertyIsRunningInput = 'piri', // UInt32
    kAudioProcessPropertyIsRunningOutput = 'piro', // UInt32
};

// Properties of process taps (class kAudioTapClassID).
enum : AudioObjectPropertySelector {
    kAudioTapPropertyUID = 'tuid',    // CFStringRef: the description's UUID, upper case
    kAudioTapPropertyFormat = 'tfmt', // AudioStreamBasicDescription of what the tap delivers
};

// Keys of the dictionary that describes an aggregate device (and of its tap and subdevice entries).
#define kAudioAggregateDeviceUIDKey "uid"
#define kAudioAggregateDeviceNameKey "name"
#define kAudioAggregateDeviceIsPrivateKey "private"
#define kAudioAggregateDeviceIsStackedKey "stacked"
#define kAudioAggregateDeviceTapAutoStartKey "tapautostart"
#define kAudioAggregateDeviceTapListKey "taps"
#define kAudioAggregateDeviceMainSubDeviceKey "master"
#define kAudioAggregateDeviceSubDeviceListKey "subdevices"
#define kAudioSubTapUIDKey "uid"
#define kAudioSubTapDriftCompensationKey "drift"
#define kAudioSubDeviceUIDKey "uid"

// Whether the tapped processes are still heard on their devices while the tap runs.
enum CATapMuteBehavior : long {
    CATapUnmuted = 0,
    CATapMutedWhenTapped = 2,
};

// What a process tap captures: a stereo mixdown of the given processes, or a stereo global tap of every
// process except the given ones. A new description has a new random UUID, no name, is public and
// unmuted. Copies share nothing but the UUID's value.
class CATapDescription {
public:
    // A stereo mixdown of exactly these process objects.
    static CATapDescription initStereoMixdownOfProcesses(std::vector<AudioObjectID> processes);
    // A stereo mixdown of every process except these process objects.
    static CATapDescription initStereoGlobalTapButExcludeProcesses(std::vector<AudioObjectID> processes);

    // Borrowed; never null.
    CFUUIDRef UUID() const { return uuid_.get(); }
    // Retains the new UUID; null is ignored.
    void setUUID(CFUUIDRef uuid);
    // The UUID in its upper-case text form, as an aggregate device's tap list names it.
    std::string UUIDString() const;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    bool isPrivate() const { return private_; }
    void setPrivate(bool isPrivate) { private_ = isPrivate; }
    CATapMuteBehavior muteBehavior() const { return muteBehavior_; }
    void setMuteBehavior(CATapMuteBehavior behavior) { muteBehavior_ = behavior; }
    // A mixdown of `processes` (true) or everything but `processes` (false).
    bool isMixdown() const { return !exclusive_; }
    bool isExclusive() const { return exclusive_; }
    bool isMono() const { return false; }
    const std::vector<AudioObjectID>& processes() const { return processes_; }

private:
    CATapDescription(std::vector<AudioObjectID> processes, bool exclusive);

    cf::Ref<CFUUIDRef> uuid_;
    std::string name_;
    bool private_ = false;
    CATapMuteBehavior muteBehavior_ = CATapUnmuted;
    bool exclusive_ = false;
    std::vector<AudioObjectID> processes_;
};

// Creates a process tap; *outTapID is its object ID. Fails (non-zero) when the user has not allowed
// this application to record system audio, or the description names an unknown process.
OSStatus AudioHardwareCreateProcessTap(const CATapDescription* inDescription, AudioObjectID* outTapID);
OSStatus AudioHardwareDestroyProcessTap(AudioObjectID inTapID);

// Creates an aggregate device from a dictionary with the keys above; *outDeviceID is its object ID.
OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef inDescription, AudioObjectID* outDeviceID);
OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID inDeviceID);

namespace coreaudio {

// The part of an audio server that knows processes, taps and aggregate devices. The HAL calls above
// reach the installed AudioServer when it also implements this interface.
class TappingServer {
public:
    virtual ~TappingServer() = default;

    virtual OSStatus createProcessTap(const CATapDescription& description, AudioObjectID* outTapID) = 0;
    virtual OSStatus destroyProcessTap(AudioObjectID tap) = 0;
    virtual OSStatus createAggregateDevice(CFDictionaryRef description, AudioObjectID* outDeviceID) = 0;
    virtual OSStatus destroyAggregateDevice(AudioObjectID device) = 0;
};

} // namespace coreaudio
