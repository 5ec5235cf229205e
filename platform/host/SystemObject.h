// The system object (ID 1): the device list and the default devices.
#pragma once

#include "HalObject.h"

namespace host {

class Host;

class SystemObject : public HalObject {
public:
    explicit SystemObject(Host& host)
        : HalObject(kAudioObjectSystemObject, kAudioSystemObjectClassID)
        , host_(host) {}

    bool hasProperty(const AudioObjectPropertyAddress& address) const override;
    OSStatus isPropertySettable(const AudioObjectPropertyAddress& address, bool& settable) const override;
    OSStatus getProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                         PropertyValue& out) const override;
    OSStatus setProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                         const void* data, UInt32 size) override;

private:
    Host& host_;
};

} // namespace host
