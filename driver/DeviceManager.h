// The user's extra devices: one list of (UID, name) entries that the application writes through the
// virtual device list property, that the driver keeps in the server's storage under "extraDevices",
// and that the published devices are made to match.
//
// Locks: the manager lock guards the entries, the devices and the storage handle. apply() takes it and
// then, while holding it, the kit's plug-in lock (add, remove) or a device's name lock (rename); nothing
// takes the manager lock while holding one of those. parse() touches only its argument and needs no
// lock, so a written value is validated before the lock is taken. Device I/O never takes it.
#pragma once

#include "Entry.h"
#include "NamedDevice.h"

#include <aspl/Context.h>
#include <aspl/DriverRequestHandler.h>
#include <aspl/Plugin.h>
#include <aspl/Storage.h>

#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvi_bridge {

class DeviceManager : public aspl::DriverRequestHandler {
public:
    // The rules of the list.
    static constexpr size_t maximumEntries = 16;
    static constexpr std::string_view uidPrefix = "com.tolvi.audiobridge.device.";
    static constexpr size_t minimumUIDBytes = 30;
    static constexpr size_t maximumUIDBytes = 128;
    static constexpr size_t maximumNameBytes = 64;
    // Strings are converted through a buffer of this size: the text and its terminating zero.
    static constexpr size_t stringBufferBytes = 512;
    static constexpr const char* storageKey = "extraDevices";

    DeviceManager(std::shared_ptr<aspl::Context> context, std::shared_ptr<aspl::Plugin> plugin);
    ~DeviceManager() override;

    // Given once while the driver is assembled, before the server can reach the property.
    void SetStorage(std::shared_ptr<aspl::Storage> storage);

    // The valid entries of a written value, at most 16, in array order; empty for null, a non-array
    // and anything else that holds no valid item. Never fails, whatever the value holds.
    static std::vector<Entry> parse(CFPropertyListRef value);
    // A new array of {"uid", "name"} dictionaries, one per entry in order; the caller owns it.
    static CFArrayRef encode(const std::vector<Entry>& entries);

    // Makes the held devices match the list (removes, adds, renames) and, with persist, stores it.
    void apply(const std::vector<Entry>& entries, bool persist);

    // The list property: the current list as a new array (the reader owns it), and a written value
    // (borrowed), validated and then applied and stored. Server threads.
    CFPropertyListRef copyList() const;
    void writeList(CFPropertyListRef value);

    // The server initialised the driver: the stored list comes back, without being stored again.
    OSStatus OnInitialize() override;

    // What is held now, for the driver's tests.
    std::vector<Entry> entries() const;
    std::shared_ptr<NamedDevice> device(const std::string& uid) const;

private:
    // immutable
    const std::shared_ptr<aspl::Context> context_;
    const std::shared_ptr<aspl::Plugin> plugin_;
    // guarded by mutex_
    mutable std::mutex mutex_;
    std::shared_ptr<aspl::Storage> storage_;
    std::vector<Entry> entries_;
    std::vector<std::pair<std::string, std::shared_ptr<NamedDevice>>> devices_;
};

} // namespace tolvi_bridge
