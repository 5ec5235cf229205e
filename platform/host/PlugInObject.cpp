/*
 * Forwards each HAL property call on a plug-in object to the driver's own plug-in object
 * (kAudioObjectPlugInObject). Each call first holds the gate's shared side, so a restart or stop,
 * which takes the exclusive side, waits for it to end. Under that hold it checks the detached flag
 * and, once detached, gives the base HalObject answer without calling the driver. Reads go through
 * the server so ID-valued properties come back translated, while settability and sets go straight
 * to the driver.
 */
#include "PlugInObject.h"

#include "PlugInGate.h"
#include "PlugInServer.h"

#include <AudioServerPlugIn/PlugIn.h>

namespace host {

PlugInObject::PlugInObject(AudioObjectID id, pluginhost::PlugIn& plugIn, PlugInServer& server,
                           std::shared_ptr<PlugInGate> gate)
    : HalObject(id, kAudioPlugInClassID)
    , plugIn_(plugIn)
    , server_(server)
    , gate_(std::move(gate)) {}

bool PlugInObject::hasProperty(const AudioObjectPropertyAddress& a) const {
    // The class is answered before the gate is taken and without checking the detached flag, so it
    // stays true after detaching.
    if (a.mSelector == kAudioObjectPropertyClass)
        return true;
    // Detaching happens before the exclusive gate is taken, so a call holding the shared side
    // either ends before the driver is unloaded or sees the flag already set.
    PlugInGate::Shared use(*gate_);
    return !isDetached() && plugIn_.hasProperty(kAudioObjectPlugInObject, a);
}

OSStatus PlugInObject::isPropertySettable(const AudioObjectPropertyAddress& a, bool& settable) const {
    PlugInGate::Shared use(*gate_);
    if (isDetached())
        return HalObject::isPropertySettable(a, settable);
    Boolean answer = false;
    const OSStatus status = plugIn_.isPropertySettable(kAudioObjectPlugInObject, a, &answer);
    // On a driver error `settable` is left as the caller passed it.
    if (status == kAudioHardwareNoError)
        settable = answer;
    return status;
}

OSStatus PlugInObject::getPropertyDataSize(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                           UInt32& size) const {
    PlugInGate::Shared use(*gate_);
    if (isDetached())
        return HalObject::getPropertyDataSize(a, qualifier, size);
    return server_.forwardedDataSize(plugIn_, kAudioObjectPlugInObject, a, qualifier, size);
}

OSStatus PlugInObject::getPropertyData(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                       UInt32& ioSize, void* outData) const {
    PlugInGate::Shared use(*gate_);
    if (isDetached())
        return HalObject::getPropertyData(a, qualifier, ioSize, outData);
    return server_.forwardedData(plugIn_, kAudioObjectPlugInObject, a, qualifier, ioSize, outData);
}

OSStatus PlugInObject::setProperty(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                   const void* data, UInt32 size) {
    PlugInGate::Shared use(*gate_);
    if (isDetached())
        return HalObject::setProperty(a, qualifier, data, size);
    // The qualifier and value pass through untranslated, even for selectors whose reads are
    // translated.
    return plugIn_.setPropertyData(kAudioObjectPlugInObject, a, qualifier.size, qualifier.data, size, data);
}

} // namespace host
