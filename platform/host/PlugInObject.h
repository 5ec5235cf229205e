// A loaded driver plug-in as a HAL object (class 'aplg'), found through 'bidp' on the system object.
// Every property call is forwarded to the driver's plug-in object, custom properties included (a get of
// a property-list property hands the caller the driver's retained reference; a set passes the caller's
// reference on). Object IDs in values ('dev#', 'ownd', 'stdv', 'uidd') are translated from the
// driver's IDs into the host's.
//
// After a restart of the audio server (or when the host stops) the object is detached: it answers its
// class only, and the driver is never called again through it.
#pragma once

#include "HalObject.h"

#include <atomic>
#include <memory>

namespace pluginhost {
class PlugIn;
}

namespace host {

class PlugInGate;
class PlugInServer;

class PlugInObject : public HalObject {
public:
    PlugInObject(AudioObjectID id, pluginhost::PlugIn& plugIn, PlugInServer& server,
                 std::shared_ptr<PlugInGate> gate);

    pluginhost::PlugIn& plugIn() const { return plugIn_; }
    void detach() { detached_.store(true, std::memory_order_release); }
    bool isDetached() const { return detached_.load(std::memory_order_acquire); }

    bool hasProperty(const AudioObjectPropertyAddress& address) const override;
    OSStatus isPropertySettable(const AudioObjectPropertyAddress& address, bool& settable) const override;
    OSStatus getPropertyDataSize(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                                 UInt32& size) const override;
    OSStatus getPropertyData(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                             UInt32& ioSize, void* outData) const override;
    OSStatus setProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                         const void* data, UInt32 size) override;

private:
    pluginhost::PlugIn& plugIn_;
    PlugInServer& server_;
    const std::shared_ptr<PlugInGate> gate_;
    std::atomic<bool> detached_{false};
};

} // namespace host
