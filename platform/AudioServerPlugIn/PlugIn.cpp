/*
 * Loads a driver library, builds its driver through the factory, and sends the property calls
 * through guarded() so that a throwing driver fails this plug-in alone. load() runs dlopen, dlsym,
 * makeDriver and initialise in that order; any failure returns null, and the destructor then
 * releases what exists and closes the library. The driver calls back into the host through host_,
 * whose table holds the static host functions and whose owner leads them to this PlugIn. Failures
 * take two paths: fail() stores a string under a mutex and reports at once, while failInIOCycle()
 * writes a fixed buffer without allocating and leaves reporting to a later reportFailure().
 */
#include <AudioServerPlugIn/PlugIn.h>

#include <cstdio>
#include <dlfcn.h>
#include <exception>

namespace pluginhost {

// host_ stores this as its owner, so the object's address must stay fixed while the driver lives;
// the private constructor, heap allocation in load() and the deleted copy operations (which also
// suppress an implicit move) keep it so.
PlugIn::PlugIn(BundleInfo info, std::shared_ptr<PlugInStorage> storage, PropertiesChanged onChange)
    : info_(std::move(info))
    , storage_(std::move(storage))
    , host_{{hostPropertiesChanged, hostCopyFromStorage, hostWriteToStorage, hostDeleteFromStorage,
             hostRequestConfigurationChange},
            this}
    , onChange_(std::move(onChange)) {}

void PlugIn::setPropertiesChangedCallback(PropertiesChanged onChange) {
    std::lock_guard lock(callbackMutex_);
    onChange_ = std::move(onChange);
}

namespace {

// Runs a step of loading that calls into the driver. What the driver throws fails that plug-in's load
// alone, and its reason is read here, while the library is still loaded: the exception's type may be
// the library's own, and a failed load unloads it.
template <typename Step>
bool loadStep(const std::string& prefix, std::string& error, Step step) {
    try {
        return step();
    } catch (const std::exception& e) {
        error = prefix + e.what();
    } catch (...) {
        error = prefix + "an exception of an unknown type";
    }
    // Reached only after a catch, with error already set to the prefixed reason.
    return false;
}

} // namespace

std::unique_ptr<PlugIn> PlugIn::load(const BundleInfo& info, std::shared_ptr<PlugInStorage> storage,
                                     PropertiesChanged onChange, std::string& error) {
    // Held in a unique_ptr from here, so every early return below destroys it, which closes the
    // library once it is open.
    std::unique_ptr<PlugIn> plugIn(new PlugIn(info, std::move(storage), std::move(onChange)));
    // RTLD_NOW resolves every symbol now, so a missing dependency fails here rather than at a
    // later call; RTLD_LOCAL keeps the driver's symbols out of the global namespace, where they
    // could clash with another driver's.
    plugIn->library_ = dlopen(info.executablePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugIn->library_) {
        // dlerror returns the latest error and clears it, so it is read right away.
        const char* why = dlerror();
        error = std::string("the library does not load: ") + (why ? why : "unknown reason");
        return nullptr;
    }
    auto factory =
        reinterpret_cast<AudioServerPlugInFactoryFunction>(dlsym(plugIn->library_, info.factoryName.c_str()));
    if (!factory) {
        error = "the library has no factory function '" + info.factoryName + "'";
        return nullptr;
    }
    // A step may set error itself and return false, or throw, in which case loadStep overwrites
    // error with the prefixed reason.
    const bool made = loadStep("the factory '" + info.factoryName + "' threw: ", error,
                               [&] { return plugIn->makeDriver(factory, error); });
    // The short-circuit runs initialise only when the driver was made.
    if (!made || !loadStep("the driver threw while it initialised: ", error,
                           [&] { return plugIn->initialise(error); }))
        return nullptr;
    return plugIn;
}

bool PlugIn::makeDriver(AudioServerPlugInFactoryFunction factory, std::string& error) {
    // The factory is asked for an object of the audio server plug-in type; the result is treated
    // as a pointer to a pointer to a function table.
    void* made = factory(kCFAllocatorDefault, kAudioServerPlugInTypeUUID);
    if (!made) {
        error = "the factory '" + info_.factoryName + "' returned no driver";
        return false;
    }
    // Ask the object for the driver interface, as the server does; the answer holds a reference.
    auto* unknown = static_cast<AudioServerPlugInDriverInterface**>(made);
    LPVOID driverInterface = nullptr;
    // Checked in order: a null table, a missing QueryInterface entry, a status other than S_OK,
    // then a null interface; each leaves driver_ null.
    if (!*unknown || !(*unknown)->QueryInterface ||
        (*unknown)->QueryInterface(made, CFUUIDGetUUIDBytes(kAudioServerPlugInDriverInterfaceUUID),
                                   &driverInterface) != S_OK ||
        !driverInterface) {
        error = "the factory's object has no audio server driver interface";
        return false;
    }
    // driver_ holds the reference QueryInterface added; the destructor gives it back through
    // Release.
    driver_ = static_cast<AudioServerPlugInDriverRef>(driverInterface);
    return true;
}

bool PlugIn::initialise(std::string& error) {
    // The driver keeps this table as its host reference and passes it back to the host functions;
    // a status other than noErr fails the load with that number in the message.
    const OSStatus status = (*driver_)->Initialize(driver_, &host_.table);
    if (status != noErr) {
        error = "the driver failed to initialise (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

PlugIn::~PlugIn() {
    // Release runs before dlclose because its code lives in the library. A throw from it is logged
    // and swallowed, since an exception leaving the destructor would end the process.
    try {
        if (driver_ && (*driver_)->Release)
            (*driver_)->Release(driver_);
    } catch (...) {
        std::fprintf(stderr, "[host] %s: the driver threw in Release\n", info_.bundleID.c_str());
    }
    driver_ = nullptr;
    // library_ stays null when dlopen failed, so nothing is closed then.
    if (library_ && dlclose(library_) != 0)
        std::fprintf(stderr, "[host] %s: unloading the library failed: %s\n", info_.bundleID.c_str(),
                     dlerror());
}

// The cast holds because table is the first member of HostInterface, so the reference the driver
// passes back is also the address of host_.
PlugIn* PlugIn::fromHost(AudioServerPlugInHostRef host) {
    return host ? reinterpret_cast<const HostInterface*>(host)->owner : nullptr;
}

OSStatus PlugIn::hostPropertiesChanged(AudioServerPlugInHostRef host, AudioObjectID object, UInt32 count,
                                       const AudioObjectPropertyAddress* addresses) {
    PlugIn* self = fromHost(host);
    // A count of zero with null addresses is accepted and reports an empty list.
    if (!self || (count > 0 && !addresses))
        return kAudioHardwareIllegalOperationError;
    PropertiesChanged onChange;
    {
        // Called outside the lock: the callee may call back into the driver, which may report again.
        std::lock_guard lock(self->callbackMutex_);
        onChange = self->onChange_;
    }
    if (onChange)
        onChange(*self, object, std::vector<AudioObjectPropertyAddress>(addresses, addresses + count));
    return noErr;
}

OSStatus PlugIn::hostCopyFromStorage(AudioServerPlugInHostRef host, CFStringRef key,
                                     CFPropertyListRef* outData) {
    PlugIn* self = fromHost(host);
    if (!self || !key || !outData)
        return kAudioHardwareIllegalOperationError;
    *outData = self->storage_->copy(key).release();
    return noErr;
}

OSStatus PlugIn::hostWriteToStorage(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef data) {
    PlugIn* self = fromHost(host);
    if (!self || !key || !data)
        return kAudioHardwareIllegalOperationError;
    // A failed write maps to the unspecified error while bad arguments map to the
    // illegal-operation error, so the driver can tell the two apart.
    return self->storage_->write(key, data) ? kAudioHardwareNoError : kAudioHardwareUnspecifiedError;
}

OSStatus PlugIn::hostDeleteFromStorage(AudioServerPlugInHostRef host, CFStringRef key) {
    PlugIn* self = fromHost(host);
    if (!self || !key)
        return kAudioHardwareIllegalOperationError;
    return self->storage_->remove(key) ? kAudioHardwareNoError : kAudioHardwareUnspecifiedError;
}

OSStatus PlugIn::hostRequestConfigurationChange(AudioServerPlugInHostRef host, AudioObjectID, UInt64, void*) {
    // Drivers of this system change their configuration themselves; the request is refused.
    return fromHost(host) ? kAudioHardwareUnsupportedOperationError : kAudioHardwareIllegalOperationError;
}

// A nonzero Boolean becomes true; a failed plug-in or a throw answers false, as if the property
// were absent.
bool PlugIn::hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address,
                         pid_t client) const {
    return guarded("HasProperty", false,
                   [&] { return (*driver_)->HasProperty(driver_, object, client, &address) != 0; });
}

OSStatus PlugIn::isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    Boolean* outSettable, pid_t client) const {
    // Wrapping the constant in OSStatus{} makes guarded() deduce OSStatus as Result, the type the
    // lambda returns.
    return guarded("IsPropertySettable", OSStatus{kAudioHardwareUnspecifiedError}, [&] {
        return (*driver_)->IsPropertySettable(driver_, object, client, &address, outSettable);
    });
}

OSStatus PlugIn::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     UInt32 qualifierSize, const void* qualifier, UInt32* outSize,
                                     pid_t client) const {
    return guarded("GetPropertyDataSize", OSStatus{kAudioHardwareUnspecifiedError}, [&] {
        return (*driver_)->GetPropertyDataSize(driver_, object, client, &address, qualifierSize, qualifier,
                                               outSize);
    });
}

OSStatus PlugIn::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 UInt32 qualifierSize, const void* qualifier, UInt32 inSize, UInt32* outSize,
                                 void* outData, pid_t client) const {
    return guarded("GetPropertyData", OSStatus{kAudioHardwareUnspecifiedError}, [&] {
        return (*driver_)->GetPropertyData(driver_, object, client, &address, qualifierSize, qualifier,
                                           inSize, outSize, outData);
    });
}

OSStatus PlugIn::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 UInt32 qualifierSize, const void* qualifier, UInt32 inSize,
                                 const void* inData, pid_t client) {
    return guarded("SetPropertyData", OSStatus{kAudioHardwareUnspecifiedError}, [&] {
        return (*driver_)->SetPropertyData(driver_, object, client, &address, qualifierSize, qualifier,
                                           inSize, inData);
    });
}

// ---------------------------------------------------------------------------------------------------
// The guard

void PlugIn::setFailedCallback(Failed onFailed) {
    std::lock_guard lock(callbackMutex_);
    onFailed_ = std::move(onFailed);
}

std::string PlugIn::failure() const {
    {
        std::lock_guard lock(failureMutex_);
        if (!failure_.empty())
            return failure_;
    }
    const char* operation = ioFailure_.load(std::memory_order_acquire);
    if (!operation)
        return {};
    // The acquire load pairs with the release store in failInIOCycle, so ioReason_ is complete
    // once the flag reads true. Between the compare-exchange and that store, operation is set but
    // the flag is not, and the unknown-type text is used.
    const bool written = ioReasonWritten_.load(std::memory_order_acquire) && ioReason_[0] != '\0';
    return std::string("the driver threw in ") + operation +
           " during an I/O cycle: " + (written ? ioReason_ : "an exception of an unknown type");
}

void PlugIn::fail(const char* operation, const char* reason) const {
    {
        std::lock_guard lock(failureMutex_);
        // A reason is stored only when neither fail() nor failInIOCycle() has recorded one, so the
        // first reason wins across both paths.
        if (failure_.empty() && !ioFailure_.load(std::memory_order_acquire))
            failure_ = std::string("the driver threw in ") + operation + ": " +
                       (reason ? reason : "an exception of an unknown type");
    }
    // Set after the reason is stored, so a thread that sees failed() and then asks failure() finds
    // the text.
    failed_.store(true, std::memory_order_release);
    reportFailure();
}

void PlugIn::failInIOCycle(const char* operation, const char* reason) const noexcept {
    const char* none = nullptr;
    // The compare-exchange lets only the first I/O failure write ioReason_, so two real-time
    // threads never write the buffer at once.
    if (ioFailure_.compare_exchange_strong(none, operation, std::memory_order_acq_rel)) {
        // Copied by hand: nothing on this thread may allocate or wait.
        std::size_t n = 0;
        // Copies at most 255 characters and keeps the last byte for the terminator; e.g. a
        // 300-character reason keeps its first 255.
        for (; reason && reason[n] != '\0' && n + 1 < sizeof ioReason_; ++n)
            ioReason_[n] = reason[n];
        ioReason_[n] = '\0';
        ioReasonWritten_.store(true, std::memory_order_release);
    }
    // Reporting waits for reportFailure(), because reporting locks a mutex and calls a
    // std::function, which a real-time thread must not do.
    failed_.store(true, std::memory_order_release);
}

void PlugIn::reportFailure() const {
    // Returns early while the plug-in has not failed, without using up the single report; once it
    // has failed, exchange lets only one caller through, even when fail() and a later
    // reportFailure() race.
    if (!failed() || reported_.exchange(true, std::memory_order_acq_rel))
        return;
    Failed onFailed;
    {
        std::lock_guard lock(callbackMutex_);
        // Copied under the lock and called outside it, so the callback may replace the callbacks
        // without deadlocking on callbackMutex_.
        onFailed = onFailed_;
    }
    if (onFailed)
        onFailed(*this);
}

std::vector<AudioObjectID> PlugIn::devices() const {
    const AudioObjectPropertyAddress address{kAudioPlugInPropertyDeviceList, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    UInt32 size = 0;
    // Size first, then data; a size smaller than one ID gives an empty vector.
    if (getPropertyDataSize(kAudioObjectPlugInObject, address, 0, nullptr, &size) != noErr)
        return {};
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (getPropertyData(kAudioObjectPlugInObject, address, 0, nullptr, size, &size, ids.data()) != noErr)
        return {};
    // Trimmed to the size the driver wrote, which may be less than announced; e.g. 12 bytes
    // announced and 8 written leave two IDs.
    ids.resize(size / sizeof(AudioObjectID));
    return ids;
}

} // namespace pluginhost
