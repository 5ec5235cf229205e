// The table of operations behind a driver reference: each entry finds the driver and forwards the
// server's call to the right object.
#include <aspl/Driver.h>

namespace aspl {

namespace {

// Every entry starts here. A null reference gives a null driver, which each caller turns into its
// own error status.
Driver* driverOf(void* reference) TOLVI_NONBLOCKING {
    return Driver::FromReference(static_cast<AudioServerPlugInDriverRef>(reference));
}

// Compares the 16 raw bytes of the requested interface ID with those of a CFUUID constant.
bool sameUUID(const CFUUIDBytes& a, CFUUIDRef b) {
    const CFUUIDBytes bb = CFUUIDGetUUIDBytes(b);
    return std::memcmp(&a, &bb, sizeof a) == 0;
}

} // namespace

// The COM reference count and the server's calls, with access to the driver's private count.
struct DriverInterfaceTable {
    static ULONG AddRef(void* self) {
        Driver* driver = driverOf(self);
        // fetch_add returns the count before the increment, so adding one reports the new count:
        // from 1 it returns 2.
        return driver ? driver->comRefs_.fetch_add(1) + 1 : 0;
    }
    static ULONG Release(void* self) {
        Driver* driver = driverOf(self);
        if (!driver)
            return 0;
        // The count never frees the driver: the bundle's factory owns it for the life of the process.
        ULONG current = driver->comRefs_.load();
        // Decrements only while the count is above zero, so it stops at 0 instead of wrapping. A
        // failed compare_exchange_weak, spurious or not, reloads current and the loop retries.
        while (current > 0 && !driver->comRefs_.compare_exchange_weak(current, current - 1)) {
        }
        // Reports the new count: 1 gives 0, and a call at 0 also gives 0.
        return current > 0 ? current - 1 : 0;
    }
};

namespace {

HRESULT QueryInterface(void* self, REFIID uuid, LPVOID* outInterface) {
    // A null out pointer cannot be cleared. Otherwise it is set to null first, so every failure
    // below leaves nothing behind.
    if (!outInterface)
        return E_NOINTERFACE;
    *outInterface = nullptr;
    Driver* driver = driverOf(self);
    if (!driver)
        return E_NOINTERFACE;
    // Both the base COM interface and the driver interface resolve to the same reference, since
    // the operation table starts with the QueryInterface, AddRef and Release entries. Each success
    // counts one reference.
    if (sameUUID(uuid, IUnknownUUID) || sameUUID(uuid, kAudioServerPlugInDriverInterfaceUUID)) {
        *outInterface = driver->GetReference();
        DriverInterfaceTable::AddRef(self);
        return S_OK;
    }
    return E_NOINTERFACE;
}

OSStatus Initialize(AudioServerPlugInDriverRef self, AudioServerPlugInHostRef host) {
    Driver* driver = driverOf(self);
    // A reference that leads to no driver reports a bad object.
    return driver ? driver->Initialize(host) : kAudioHardwareBadObjectError;
}

OSStatus CreateDevice(AudioServerPlugInDriverRef, CFDictionaryRef, const AudioServerPlugInClientInfo*,
                      AudioObjectID*) {
    // Devices are made by the driver itself, never on the server's request.
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus DestroyDevice(AudioServerPlugInDriverRef, AudioObjectID) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus AddDeviceClient(AudioServerPlugInDriverRef self, AudioObjectID deviceID,
                         const AudioServerPlugInClientInfo* info) {
    Driver* driver = driverOf(self);
    // The device is resolved before info is checked, so an unknown device reports a bad device
    // even when info is null. An object that exists but is not a device also counts as unknown.
    auto device = driver ? driver->FindDevice(deviceID) : nullptr;
    if (!device)
        return kAudioHardwareBadDeviceError;
    return info ? device->AddClient(*info) : kAudioHardwareIllegalOperationError;
}

OSStatus RemoveDeviceClient(AudioServerPlugInDriverRef self, AudioObjectID deviceID,
                            const AudioServerPlugInClientInfo* info) {
    // Same checks, in the same order, as AddDeviceClient.
    Driver* driver = driverOf(self);
    auto device = driver ? driver->FindDevice(deviceID) : nullptr;
    if (!device)
        return kAudioHardwareBadDeviceError;
    return info ? device->RemoveClient(*info) : kAudioHardwareIllegalOperationError;
}

// Configuration changes are acknowledged with success and nothing is done; the change data is
// ignored.
OSStatus PerformDeviceConfigurationChange(AudioServerPlugInDriverRef, AudioObjectID, UInt64, void*) {
    return noErr;
}
OSStatus AbortDeviceConfigurationChange(AudioServerPlugInDriverRef, AudioObjectID, UInt64, void*) {
    return noErr;
}

Boolean HasProperty(AudioServerPlugInDriverRef self, AudioObjectID objectID, pid_t pid,
                    const AudioObjectPropertyAddress* address) {
    Driver* driver = driverOf(self);
    // A null address gives false without any lookup.
    auto object = driver && address ? driver->FindObject(objectID) : nullptr;
    return object && object->HasProperty(pid, *address);
}

OSStatus IsPropertySettable(AudioServerPlugInDriverRef self, AudioObjectID objectID, pid_t pid,
                            const AudioObjectPropertyAddress* address, Boolean* outIsSettable) {
    Driver* driver = driverOf(self);
    // A missing driver or address is an illegal call. An ID with no live object is a bad object,
    // and that is checked only afterwards.
    if (!driver || !address)
        return kAudioHardwareIllegalOperationError;
    auto object = driver->FindObject(objectID);
    return object ? object->IsPropertySettable(pid, *address, outIsSettable) : kAudioHardwareBadObjectError;
}

OSStatus GetPropertyDataSize(AudioServerPlugInDriverRef self, AudioObjectID objectID, pid_t pid,
                             const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                             const void* qualifier, UInt32* outDataSize) {
    Driver* driver = driverOf(self);
    if (!driver || !address)
        return kAudioHardwareIllegalOperationError;
    auto object = driver->FindObject(objectID);
    // The qualifier's size and pointer are handed on together as given; the object decides what to
    // make of them.
    return object
               ? object->GetPropertyDataSize(pid, *address, Qualifier{qualifierSize, qualifier}, outDataSize)
               : kAudioHardwareBadObjectError;
}

OSStatus GetPropertyData(AudioServerPlugInDriverRef self, AudioObjectID objectID, pid_t pid,
                         const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                         const void* qualifier, UInt32 inDataSize, UInt32* outDataSize, void* outData) {
    Driver* driver = driverOf(self);
    if (!driver || !address)
        return kAudioHardwareIllegalOperationError;
    auto object = driver->FindObject(objectID);
    return object ? object->GetPropertyData(pid, *address, Qualifier{qualifierSize, qualifier}, inDataSize,
                                            outDataSize, outData)
                  : kAudioHardwareBadObjectError;
}

OSStatus SetPropertyData(AudioServerPlugInDriverRef self, AudioObjectID objectID, pid_t pid,
                         const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                         const void* qualifier, UInt32 inDataSize, const void* inData) {
    Driver* driver = driverOf(self);
    if (!driver || !address)
        return kAudioHardwareIllegalOperationError;
    auto object = driver->FindObject(objectID);
    return object ? object->SetPropertyData(pid, *address, Qualifier{qualifierSize, qualifier}, inDataSize,
                                            inData)
                  : kAudioHardwareBadObjectError;
}

// FindDevice goes through the dispatcher's mutex, so start and stop take the locking path rather
// than the lock-free table used by the real-time entries below.
OSStatus StartIO(AudioServerPlugInDriverRef self, AudioObjectID deviceID, UInt32 clientID) {
    Driver* driver = driverOf(self);
    auto device = driver ? driver->FindDevice(deviceID) : nullptr;
    return device ? device->StartIO(clientID) : kAudioHardwareBadDeviceError;
}

OSStatus StopIO(AudioServerPlugInDriverRef self, AudioObjectID deviceID, UInt32 clientID) {
    Driver* driver = driverOf(self);
    auto device = driver ? driver->FindDevice(deviceID) : nullptr;
    return device ? device->StopIO(clientID) : kAudioHardwareBadDeviceError;
}

// Real-time entries: the device is found through the plug-in's lock-free table and held for the call.
class IODevice {
public:
    // With no driver, plugin_ stays null and the destructor releases nothing. device_ stays null
    // too, and callers report a bad device.
    IODevice(AudioServerPlugInDriverRef self, AudioObjectID deviceID) TOLVI_NONBLOCKING {
        Driver* driver = driverOf(self);
        if (driver) {
            plugin_ = driver->GetPlugin().get();
            // device_ may be null when the ID names no device. slot_ holds whatever
            // AcquireDeviceForIO left in it, for the matching release.
            device_ = plugin_->AcquireDeviceForIO(deviceID, slot_);
        }
    }
    ~IODevice() TOLVI_NONBLOCKING {
        // The release runs whenever a plug-in was reached, whether or not a device was found.
        if (plugin_)
            plugin_->ReleaseDeviceForIO(slot_);
    }
    // Not copyable: a copy would release the same slot a second time.
    IODevice(const IODevice&) = delete;
    IODevice& operator=(const IODevice&) = delete;
    Device* get() const TOLVI_NONBLOCKING { return device_; }

private:
    Plugin* plugin_ = nullptr;
    Device* device_ = nullptr;
    DeviceIOTable::Slot* slot_ = nullptr;
};

// The device stays acquired until device goes out of scope, which is after the device's answer has
// been produced.
OSStatus GetZeroTimeStamp(AudioServerPlugInDriverRef self, AudioObjectID deviceID, UInt32,
                          Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed) TOLVI_NONBLOCKING {
    IODevice device(self, deviceID);
    return device.get() ? device.get()->GetZeroTimeStamp(outSampleTime, outHostTime, outSeed)
                        : kAudioHardwareBadDeviceError;
}

OSStatus WillDoIOOperation(AudioServerPlugInDriverRef self, AudioObjectID deviceID, UInt32,
                           UInt32 operationID, Boolean* outWillDo,
                           Boolean* outWillDoInPlace) TOLVI_NONBLOCKING {
    IODevice device(self, deviceID);
    return device.get() ? device.get()->WillDoIOOperation(operationID, outWillDo, outWillDoInPlace)
                        : kAudioHardwareBadDeviceError;
}

// Begin and end only confirm that the device can be acquired; the cycle arguments are ignored.
OSStatus BeginIOOperation(AudioServerPlugInDriverRef self, AudioObjectID deviceID, UInt32, UInt32, UInt32,
                          const AudioServerPlugInIOCycleInfo*) TOLVI_NONBLOCKING {
    IODevice device(self, deviceID);
    return device.get() ? kAudioHardwareNoError : kAudioHardwareBadDeviceError;
}

OSStatus DoIOOperation(AudioServerPlugInDriverRef self, AudioObjectID deviceID, AudioObjectID streamID,
                       UInt32 clientID, UInt32 operationID, UInt32 frameSize,
                       const AudioServerPlugInIOCycleInfo* cycleInfo, void* mainBuffer,
                       void*) TOLVI_NONBLOCKING {
    IODevice device(self, deviceID);
    if (!device.get())
        return kAudioHardwareBadDeviceError;
    // Checked after the device, so an unknown device reports a bad device even with null cycle
    // info. The second buffer is ignored.
    if (!cycleInfo)
        return kAudioHardwareIllegalOperationError;
    return device.get()->DoIOOperation(streamID, clientID, operationID, frameSize, *cycleInfo, mainBuffer);
}

OSStatus EndIOOperation(AudioServerPlugInDriverRef self, AudioObjectID deviceID, UInt32, UInt32, UInt32,
                        const AudioServerPlugInIOCycleInfo*) TOLVI_NONBLOCKING {
    IODevice device(self, deviceID);
    return device.get() ? kAudioHardwareNoError : kAudioHardwareBadDeviceError;
}

} // namespace

// Entries follow the field order of AudioServerPlugInDriverInterface, whose first field is
// reserved and null. Moving an entry would make the server call the wrong function.
extern const AudioServerPlugInDriverInterface driverInterfaceTable = {
    nullptr,
    QueryInterface,
    DriverInterfaceTable::AddRef,
    DriverInterfaceTable::Release,
    Initialize,
    CreateDevice,
    DestroyDevice,
    AddDeviceClient,
    RemoveDeviceClient,
    PerformDeviceConfigurationChange,
    AbortDeviceConfigurationChange,
    HasProperty,
    IsPropertySettable,
    GetPropertyDataSize,
    GetPropertyData,
    SetPropertyData,
    StartIO,
    StopIO,
    GetZeroTimeStamp,
    WillDoIOOperation,
    BeginIOOperation,
    DoIOOperation,
    EndIOOperation,
};

} // namespace aspl
