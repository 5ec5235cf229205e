// The system object (ID 1): the device list and the default devices, the plug-ins by bundle ID and
// the process list.
#pragma once

#include "AudioObjects.h"
#include "HalObject.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace host {

// What the system object lists beyond the object model's devices.
class SystemDirectory {
public:
    virtual ~SystemDirectory() = default;
    // The plug-in object with this bundle ID, or 0; none while the server restarts and cannot tell.
    virtual std::optional<AudioObjectID> plugInID(const std::string& bundleID) const = 0;
    virtual std::vector<AudioObjectID> processObjectIDs() const = 0;
    virtual AudioObjectID processObjectForPID(pid_t pid) const = 0;
};

class SystemObject : public HalObject {
public:
    SystemObject(AudioObjects& objects, const SystemDirectory& directory)
        : HalObject(kAudioObjectSystemObject, kAudioSystemObjectClassID)
        , objects_(objects)
        , directory_(directory) {}

    bool hasProperty(const AudioObjectPropertyAddress& address) const override;
    OSStatus isPropertySettable(const AudioObjectPropertyAddress& address, bool& settable) const override;
    OSStatus getProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                         PropertyValue& out) const override;
    OSStatus setProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                         const void* data, UInt32 size) override;

private:
    AudioObjects& objects_;
    const SystemDirectory& directory_;
};

} // namespace host
