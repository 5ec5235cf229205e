// One loaded driver plug-in: its library, its driver reference and the host interface the server
// gave it. The HAL layer reaches the driver's objects through the property calls here.
#pragma once

#include <AudioServerPlugIn/AudioServerPlugIn.h>
#include <AudioServerPlugIn/BundleInfo.h>
#include <AudioServerPlugIn/PlugInStorage.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pluginhost {

class PlugIn {
public:
    // Called with the plug-in, the object whose properties changed and their addresses, on whatever
    // thread the driver reported the change (never a real-time one). The callee must not unload the
    // plug-in from inside the call.
    using PropertiesChanged =
        std::function<void(PlugIn&, AudioObjectID, const std::vector<AudioObjectPropertyAddress>&)>;

    // Loads the bundle's library (RTLD_LOCAL), calls its factory for the audio server plug-in type and
    // initialises the driver. Null with `error` set when any step fails, also when the factory or the
    // initialisation throws; nothing stays loaded then.
    static std::unique_ptr<PlugIn> load(const BundleInfo& info, std::shared_ptr<PlugInStorage> storage,
                                        PropertiesChanged onChange, std::string& error);
    PlugIn(const PlugIn&) = delete;
    PlugIn& operator=(const PlugIn&) = delete;
    // Releases the driver and unloads the library (dlclose).
    ~PlugIn();

    const BundleInfo& info() const { return info_; }
    const std::string& bundleID() const { return info_.bundleID; }
    AudioServerPlugInDriverRef driver() const { return driver_; }
    PlugInStorage& storage() { return *storage_; }

    // The driver's property calls, on the driver's own object IDs (the plug-in object is 1).
    bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address, pid_t client = 0) const;
    OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                Boolean* outSettable, pid_t client = 0) const;
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 UInt32 qualifierSize, const void* qualifier, UInt32* outSize,
                                 pid_t client = 0) const;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             UInt32 qualifierSize, const void* qualifier, UInt32 inSize, UInt32* outSize,
                             void* outData, pid_t client = 0) const;
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             UInt32 qualifierSize, const void* qualifier, UInt32 inSize, const void* inData,
                             pid_t client = 0);

    // Replaces the callback for this driver's property changes. Any thread; a call in progress
    // finishes with the old callback.
    void setPropertiesChangedCallback(PropertiesChanged onChange);

    // The driver's devices ('dev#' of the plug-in object); empty when the call fails.
    std::vector<AudioObjectID> devices() const;

private:
    // What the driver holds as its host reference: the table first, then the way back to us.
    struct HostInterface {
        AudioServerPlugInHostInterface table;
        PlugIn* owner;
    };

    PlugIn(BundleInfo info, std::shared_ptr<PlugInStorage> storage, PropertiesChanged onChange);
    bool makeDriver(AudioServerPlugInFactoryFunction factory, std::string& error);
    bool initialise(std::string& error);
    static PlugIn* fromHost(AudioServerPlugInHostRef host);
    static OSStatus hostPropertiesChanged(AudioServerPlugInHostRef host, AudioObjectID object, UInt32 count,
                                          const AudioObjectPropertyAddress* addresses);
    static OSStatus hostCopyFromStorage(AudioServerPlugInHostRef host, CFStringRef key,
                                        CFPropertyListRef* outData);
    static OSStatus hostWriteToStorage(AudioServerPlugInHostRef host, CFStringRef key,
                                       CFPropertyListRef data);
    static OSStatus hostDeleteFromStorage(AudioServerPlugInHostRef host, CFStringRef key);
    static OSStatus hostRequestConfigurationChange(AudioServerPlugInHostRef host, AudioObjectID device,
                                                   UInt64 action, void* info);

    // immutable after load
    const BundleInfo info_;
    const std::shared_ptr<PlugInStorage> storage_;
    HostInterface host_;
    // guarded by callbackMutex_
    std::mutex callbackMutex_;
    PropertiesChanged onChange_;
    void* library_ = nullptr;
    AudioServerPlugInDriverRef driver_ = nullptr;
};

} // namespace pluginhost
