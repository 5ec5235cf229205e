/*
 * Wraps the host's storage callbacks. Each call first converts the key to a CFString and checks
 * that the host and its callback exist. ReadCustom and WriteCustom log failures; Delete only
 * returns false.
 */
#include <aspl/Storage.h>

#include <CoreFoundation/CFRef.h>

namespace aspl {

Storage::Storage(std::shared_ptr<const Context> context)
    : context_(std::move(context)) {}

std::pair<CFPropertyListRef, bool> Storage::ReadCustom(const std::string& key) const {
    // The host is null until the server has initialised the driver, and cf::string gives null for
    // a key that is not valid UTF-8.
    AudioServerPlugInHostRef host = context_->GetHost();
    cf::Ref<CFStringRef> cfKey = cf::string(key);
    if (!host || !host->CopyFromStorage || !cfKey) {
        context_->GetTracer().Message("Storage::ReadCustom(): cannot read '%s': %s", key.c_str(),
                                      host ? "the key is not valid UTF-8"
                                           : "the driver is not initialised yet");
        return {nullptr, false};
    }
    CFPropertyListRef value = nullptr;
    const OSStatus status = host->CopyFromStorage(host, cfKey.get(), &value);
    if (status != noErr) {
        context_->GetTracer().Message("Storage::ReadCustom(): reading '%s' failed (status %d)", key.c_str(),
                                      static_cast<int>(status));
        CFRelease(value);
        return {nullptr, false};
    }
    // A successful read that yields no value is reported the same way as an absent key.
    return {value, value != nullptr};
}

bool Storage::WriteCustom(const std::string& key, CFPropertyListRef value) {
    AudioServerPlugInHostRef host = context_->GetHost();
    cf::Ref<CFStringRef> cfKey = cf::string(key);
    // A null value is refused here rather than passed on to the host.
    if (!host || !host->WriteToStorage || !cfKey || !value) {
        context_->GetTracer().Message("Storage::WriteCustom(): cannot write '%s'", key.c_str());
        return false;
    }
    const OSStatus status = host->WriteToStorage(host, cfKey.get(), value);
    if (status != noErr) {
        context_->GetTracer().Message("Storage::WriteCustom(): writing '%s' failed (status %d)", key.c_str(),
                                      static_cast<int>(status));
        return false;
    }
    return true;
}

bool Storage::Delete(const std::string& key) {
    AudioServerPlugInHostRef host = context_->GetHost();
    cf::Ref<CFStringRef> cfKey = cf::string(key);
    if (!host || !host->DeleteFromStorage || !cfKey)
        return false;
    // Failures here are not logged; the caller only sees false.
    return host->DeleteFromStorage(host, cfKey.get()) == noErr;
}

} // namespace aspl
