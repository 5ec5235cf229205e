// One object of the audio server's object model: the system object, a device, and later processes,
// taps, aggregate devices and plug-in objects. Every HAL property call on an object ID ends here.
// Implementations are thread-safe: the HAL calls reach them from any thread.
#pragma once

#include "PropertyValue.h"

#include <CoreAudio/AudioHardware.h>

namespace host {

// The qualifier data that a caller passed with a property call.
struct Qualifier {
    UInt32 size = 0;
    const void* data = nullptr;
};

class HalObject {
public:
    HalObject(AudioObjectID id, AudioClassID classID)
        : id_(id)
        , classID_(classID) {}
    virtual ~HalObject() = default;
    HalObject(const HalObject&) = delete;
    HalObject& operator=(const HalObject&) = delete;

    AudioObjectID id() const { return id_; }
    AudioClassID classID() const { return classID_; }

    // Every object answers its class ('clas'); derived objects add their own properties and call
    // these for the rest.
    virtual bool hasProperty(const AudioObjectPropertyAddress& address) const;
    virtual OSStatus isPropertySettable(const AudioObjectPropertyAddress& address, bool& settable) const;
    virtual OSStatus getProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                                 PropertyValue& out) const;
    virtual OSStatus setProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                                 const void* data, UInt32 size);

    // The size a get would return; by default the size of the value that getProperty() answers.
    virtual OSStatus getPropertyDataSize(const AudioObjectPropertyAddress& address,
                                         const Qualifier& qualifier, UInt32& size) const;

    // Fills the caller's buffer (ioSize bytes in, bytes written out); by default copies out the value
    // that getProperty() answers. Objects that forward to a driver pass the buffer through, so that
    // values the driver returns (retained references, lists cut to whole items) reach the caller as is.
    virtual OSStatus getPropertyData(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                                     UInt32& ioSize, void* outData) const;

private:
    const AudioObjectID id_;
    const AudioClassID classID_;
};

} // namespace host
