// A driver built in-process with the kit, a fake server host (storage in memory, a record of property
// changes) and helpers to call the driver through its reference, as a server does.
#pragma once

#include <aspl/Driver.h>

#include <CoreFoundation/CFRef.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kittest {

// FakeHost plays the server side of the driver. The driver calls back through the interface table
// returned by ref(), and each callback recovers its FakeHost from that pointer. Property changes
// are recorded under a mutex, storage is served from an in-memory map, and failWrites makes writes
// fail. KitDriver builds a context, a plug-in, one device with an output stream carrying controls
// and an input stream, and a driver on top, then exposes the driver's reference and function
// table. get, set and addClient wrap table calls that tests repeat; Initialize is left to each
// test, with host.ref() as its argument.
class FakeHost {
public:
    FakeHost()
        : iface_{{propertiesChanged, copyFromStorage, writeToStorage, deleteFromStorage, nullptr}, this} {}
    AudioServerPlugInHostRef ref() const { return &iface_.table; }

    // Returns a copy taken under the lock, so callers can read it while the driver may still
    // append.
    std::vector<std::pair<AudioObjectID, AudioObjectPropertySelector>> changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    void clearChanges() {
        std::lock_guard lock(mutex_);
        changes_.clear();
    }
    // Scans a snapshot from changes() and holds no lock during the scan.
    bool changed(AudioObjectID object, AudioObjectPropertySelector selector) const {
        for (const auto& c : changes())
            if (c.first == object && c.second == selector)
                return true;
        return false;
    }
    bool failWrites = false;
    std::map<std::string, cf::Ref<CFPropertyListRef>> storage;

private:
    // table must stay the first member: ref() hands out its address, and of() casts that address
    // back to the whole Interface to reach self.
    struct Interface {
        AudioServerPlugInHostInterface table;
        FakeHost* self;
    };
    static FakeHost* of(AudioServerPlugInHostRef h) { return reinterpret_cast<const Interface*>(h)->self; }
    // Each address becomes one entry, keeping only the selector and dropping the scope and
    // element.
    static OSStatus propertiesChanged(AudioServerPlugInHostRef h, AudioObjectID object, UInt32 n,
                                      const AudioObjectPropertyAddress* addresses) {
        std::lock_guard lock(of(h)->mutex_);
        for (UInt32 i = 0; i < n; ++i)
            of(h)->changes_.emplace_back(object, addresses[i].mSelector);
        return noErr;
    }
    // A missing key returns noErr with a null value; a found value is retained for the caller.
    static OSStatus copyFromStorage(AudioServerPlugInHostRef h, CFStringRef key, CFPropertyListRef* out) {
        auto it = of(h)->storage.find(*cf::toString(key));
        *out = it == of(h)->storage.end() ? nullptr : CFRetain(it->second.get());
        return noErr;
    }
    static OSStatus writeToStorage(AudioServerPlugInHostRef h, CFStringRef key, CFPropertyListRef value) {
        // A failing write leaves the stored value as it was.
        if (of(h)->failWrites)
            return kAudioHardwareUnspecifiedError;
        of(h)->storage[*cf::toString(key)] = cf::Ref<CFPropertyListRef>::retain(value);
        return noErr;
    }
    static OSStatus deleteFromStorage(AudioServerPlugInHostRef h, CFStringRef key) {
        of(h)->storage.erase(*cf::toString(key));
        return noErr;
    }

    Interface iface_;
    mutable std::mutex mutex_;
    std::vector<std::pair<AudioObjectID, AudioObjectPropertySelector>> changes_;
};

inline AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                          AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    // Every address built here uses the main element.
    return AudioObjectPropertyAddress{selector, scope, kAudioObjectPropertyElementMain};
}

// A kit driver with one device of two streams (output with controls, input).
struct KitDriver {
    // Members are initialised in declaration order before this body runs, so context, plugin and
    // driver all exist here. context must stay declared ahead of plugin and driver, because both
    // are built from it.
    explicit KitDriver(aspl::DeviceParameters params = defaultParameters()) {
        device = std::make_shared<aspl::Device>(context, params);
        output = device->AddStreamWithControlsAsync(aspl::StreamParameters{});
        aspl::StreamParameters in;
        in.Direction = aspl::Direction::Input;
        input = device->AddStreamAsync(in);
        plugin->AddDevice(device);
    }
    static aspl::DeviceParameters defaultParameters() {
        aspl::DeviceParameters p;
        p.Name = "Kit Device";
        p.DeviceUID = "com.example.kit.device";
        return p;
    }
    AudioServerPlugInDriverRef ref() { return driver->GetReference(); }
    // The reference points to a pointer to the function table, hence the double dereference.
    const AudioServerPlugInDriverInterface& table() { return **ref(); }

    template <typename T>
    T get(AudioObjectID object, const AudioObjectPropertyAddress& a) {
        // On failure the value-initialised T comes back and the EXPECT reports the status. Object
        // results such as CFStringRef are owned by the caller.
        T value{};
        UInt32 size = sizeof value;
        EXPECT_EQ(table().GetPropertyData(ref(), object, 0, &a, 0, nullptr, size, &size, &value), noErr);
        return value;
    }
    template <typename T>
    OSStatus set(AudioObjectID object, const AudioObjectPropertyAddress& a, const T& value) {
        return table().SetPropertyData(ref(), object, 0, &a, 0, nullptr, sizeof value, &value);
    }
    OSStatus addClient(UInt32 id) {
        // The same number serves as both client ID and process ID.
        const AudioServerPlugInClientInfo info{id, static_cast<pid_t>(id), true, nullptr};
        return table().AddDeviceClient(ref(), device->GetID(), &info);
    }

    FakeHost host;
    std::shared_ptr<aspl::Context> context = std::make_shared<aspl::Context>();
    std::shared_ptr<aspl::Plugin> plugin = std::make_shared<aspl::Plugin>(context);
    std::shared_ptr<aspl::Device> device;
    std::shared_ptr<aspl::Stream> output;
    std::shared_ptr<aspl::Stream> input;
    std::shared_ptr<aspl::Driver> driver = std::make_shared<aspl::Driver>(context, plugin);
};

} // namespace kittest
