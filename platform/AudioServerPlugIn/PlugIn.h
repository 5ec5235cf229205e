// One loaded driver plug-in: its library, its driver reference and the host interface the server
// gave it. The HAL layer reaches the driver's objects through the property calls here.
//
// Every call into the driver is guarded: a driver that throws fails that call, the plug-in remembers
// why, and from then on every call fails at once without reaching the driver, so that the server can
// drop the plug-in while the others go on. A driver that ends the process or never returns cannot be
// caught in the process.
#pragma once

#include <AudioServerPlugIn/AudioServerPlugIn.h>
#include <AudioServerPlugIn/BundleInfo.h>
#include <AudioServerPlugIn/PlugInStorage.h>

#include <atomic>
#include <exception>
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

    // --- The guard ---
    // Called with a plug-in that failed, once: on the thread of the failing call, or for a failure in
    // an I/O cycle by reportFailure() after the cycle. Never on a real-time thread. Any thread may set it.
    using Failed = std::function<void(const PlugIn&)>;
    void setFailedCallback(Failed onFailed);
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // Why the plug-in failed ("the driver threw in GetPropertyData: ..."); empty while it has not.
    std::string failure() const;
    // Tells the callback of a failure it has not heard of yet. Not real-time.
    void reportFailure() const;
    // Makes a call into the driver outside I/O cycles: `call` runs unless the plug-in failed, and what it
    // throws fails the plug-in (named by `operation`, the driver's entry point). Returns `failedResult`
    // when it did not run or threw.
    template <typename Result, typename Call>
    Result guarded(const char* operation, Result failedResult, Call call) const;
    // Real-time: the driver threw `reason` (may be null) in `operation`, an I/O operation (a string
    // literal). Marks the plug-in failed without reporting it: that waits for reportFailure().
    void failInIOCycle(const char* operation, const char* reason) const noexcept TOLVI_NONBLOCKING;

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
    // Records why the plug-in failed (the first reason stays) and reports it.
    void fail(const char* operation, const char* reason) const;

    // immutable after load
    const BundleInfo info_;
    const std::shared_ptr<PlugInStorage> storage_;
    HostInterface host_;
    // guarded by callbackMutex_
    mutable std::mutex callbackMutex_;
    PropertiesChanged onChange_;
    Failed onFailed_;
    void* library_ = nullptr;
    AudioServerPlugInDriverRef driver_ = nullptr;
    // The guard's state; calls through a const plug-in fail it too.
    mutable std::atomic<bool> failed_{false};
    mutable std::atomic<bool> reported_{false};
    mutable std::atomic<const char*> ioFailure_{nullptr}; // the I/O operation that threw first
    mutable char ioReason_[256] = {};                     // what it threw, cut to fit
    mutable std::atomic<bool> ioReasonWritten_{false};
    mutable std::mutex failureMutex_;
    mutable std::string failure_; // guarded by failureMutex_
};

template <typename Result, typename Call>
Result PlugIn::guarded(const char* operation, Result failedResult, Call call) const {
    if (failed())
        return failedResult;
    try {
        return call();
    } catch (const std::exception& e) {
        fail(operation, e.what()); // read while the library that may define the exception is loaded
    } catch (...) {
        fail(operation, nullptr);
    }
    return failedResult;
}

} // namespace pluginhost
