/*
 * Turns the list property's raw values into validated entries and makes the published extra
 * devices match them. A write goes through writeList, where parse checks the value without the
 * lock and apply then removes, adds and renames devices under the manager lock and stores the
 * list. At start-up, OnInitialize reads the stored list and applies it without writing it back.
 * copyList and the test accessors read the same guarded state, so every reader sees a list as a
 * whole.
 */
#include "DeviceManager.h"

#include "MakeDevice.h"

#include <CoreFoundation/CFRef.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace tolvi_bridge {

namespace {

// A null value is never of any type, so a missing key fails here rather than in CFGetTypeID.
bool isType(CFTypeRef value, CFTypeID type) {
    return value && CFGetTypeID(value) == type;
}

// The string value under `key`, or null when it is missing or not a string.
CFStringRef stringValue(CFDictionaryRef dictionary, CFStringRef key) {
    // The value is borrowed from the dictionary and is only type-checked here, never released.
    const void* value = CFDictionaryGetValue(dictionary, key);
    return isType(value, CFStringGetTypeID()) ? static_cast<CFStringRef>(value) : nullptr;
}

// The UTF-8 text of a string that fits the conversion buffer, or empty text when it does not (which no
// rule accepts). A zero character ends the text, as for any C string.
std::string utf8(CFStringRef string) {
    // A text of 512 bytes or more does not fit with its terminating zero, so the conversion fails
    // and the empty result fails the UID length rule or the non-empty name rule.
    char buffer[DeviceManager::stringBufferBytes];
    if (!CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return {};
    // strnlen stops at an embedded zero character, so the text ends there.
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

bool isValidUID(const std::string& uid) {
    // The prefix is 29 bytes, so the 30-byte minimum asks for at least one byte after it; the main
    // device's UID has no trailing dot and is 28 bytes, so it can never be listed.
    return uid.size() >= DeviceManager::minimumUIDBytes && uid.size() <= DeviceManager::maximumUIDBytes &&
           std::string_view(uid).substr(0, DeviceManager::uidPrefix.size()) == DeviceManager::uidPrefix;
}

// Cuts valid UTF-8 to at most `limit` bytes without splitting a character.
void cutAtCharacter(std::string& text, size_t limit) {
    if (text.size() <= limit)
        return;
    size_t end = limit;
    // Backs off over continuation bytes (10xxxxxx). With a limit of 64, where a two-byte character
    // starts at byte 63, byte 64 is a continuation, so the name is cut to 63 bytes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

std::optional<Entry> entryOf(CFTypeRef item) {
    if (!isType(item, CFDictionaryGetTypeID()))
        return std::nullopt;
    const auto dictionary = static_cast<CFDictionaryRef>(item);
    CFStringRef uidString = stringValue(dictionary, CFSTR("uid"));
    CFStringRef nameString = stringValue(dictionary, CFSTR("name"));
    if (!uidString || !nameString)
        return std::nullopt;
    // The name is cut only after it is known to be non-empty, and a cut name is never empty
    // because a first byte is never a continuation.
    Entry entry{utf8(uidString), utf8(nameString)};
    if (!isValidUID(entry.uid) || entry.name.empty())
        return std::nullopt;
    cutAtCharacter(entry.name, DeviceManager::maximumNameBytes);
    return entry;
}

} // namespace

DeviceManager::DeviceManager(std::shared_ptr<aspl::Context> context, std::shared_ptr<aspl::Plugin> plugin)
    : context_(std::move(context))
    , plugin_(std::move(plugin)) {}

DeviceManager::~DeviceManager() = default;

void DeviceManager::SetStorage(std::shared_ptr<aspl::Storage> storage) {
    std::lock_guard lock(mutex_);
    storage_ = std::move(storage);
}

std::vector<Entry> DeviceManager::parse(CFPropertyListRef value) {
    std::vector<Entry> entries;
    if (!isType(value, CFArrayGetTypeID()))
        return entries;
    const auto array = static_cast<CFArrayRef>(value);
    const CFIndex count = CFArrayGetCount(array);
    // Invalid and repeated items do not count toward the limit, but once 16 entries are accepted
    // the rest of the array is never looked at.
    for (CFIndex i = 0; i < count && entries.size() < maximumEntries; ++i) {
        std::optional<Entry> entry = entryOf(CFArrayGetValueAtIndex(array, i));
        if (!entry)
            continue;
        // The first item with a UID wins, with its name.
        const bool repeated =
            std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.uid == entry->uid; });
        if (!repeated)
            entries.push_back(std::move(*entry));
    }
    return entries;
}

CFArrayRef DeviceManager::encode(const std::vector<Entry>& entries) {
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (const Entry& entry : entries) {
        cf::Ref<CFStringRef> uid = cf::string(entry.uid);
        cf::Ref<CFStringRef> name = cf::string(entry.name);
        // An entry whose UID or name yields no string is left out, so the array can hold fewer
        // items than entries.
        if (!uid || !name)
            continue;
        const void* keys[] = {CFSTR("uid"), CFSTR("name")};
        const void* values[] = {uid.get(), name.get()};
        // The dictionary retains both strings through the callbacks, and the array retains the
        // dictionary, so the local references can all be released at the end of each pass.
        cf::Ref<CFDictionaryRef> dictionary(CFDictionaryCreate(
            nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        CFArrayAppendValue(array, dictionary.get());
    }
    return array;
}

// Devices no longer listed are removed before any new one is added. A device that is still listed
// keeps its object, so its clients keep working and at most its name changes.
void DeviceManager::apply(const std::vector<Entry>& entries, bool persist) {
    std::lock_guard lock(mutex_);
    auto listed = [&entries](const std::string& uid) {
        return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.uid == uid; });
    };
    for (auto it = devices_.begin(); it != devices_.end();) {
        if (listed(it->first)) {
            ++it;
            continue;
        }
        // This takes the plug-in's lock while the manager lock is held, which is the lock order
        // the header allows.
        plugin_->RemoveDevice(it->second);
        it = devices_.erase(it);
    }
    for (const Entry& entry : entries) {
        auto held = std::find_if(devices_.begin(), devices_.end(),
                                 [&](const auto& d) { return d.first == entry.uid; });
        if (held == devices_.end()) {
            // Extra devices never play system sounds; only the main device may.
            auto device = makeDevice(context_, entry.uid, entry.name, false);
            plugin_->AddDevice(device);
            devices_.emplace_back(entry.uid, std::move(device));
        } else if (held->second->Rename(entry.name)) {
            // Same object, same clients: only the name changed, and the server must learn it.
            held->second->NotifyPropertiesChanged({kAudioObjectPropertyName}, kAudioObjectPropertyScopeGlobal,
                                                  kAudioObjectPropertyElementMain);
        }
    }
    // The list is kept exactly as given, so copyList returns it in the same order even when a
    // rename sends no notification.
    entries_ = entries;
    // OnInitialize passes false, so a list that came from storage is not written back to it.
    // Without storage, a write changes only the devices.
    if (persist && storage_) {
        cf::Ref<CFArrayRef> stored(encode(entries_));
        // A failed write leaves the devices as they are; the previous list returns after a restart.
        (void)storage_->WriteCustom(storageKey, stored.get());
    }
}

CFPropertyListRef DeviceManager::copyList() const {
    std::lock_guard lock(mutex_);
    return encode(entries_);
}

void DeviceManager::writeList(CFPropertyListRef value) {
    // parse runs before apply takes the lock, so checking a large value never holds it.
    apply(parse(value), true);
}

OSStatus DeviceManager::OnInitialize() {
    // The handle is copied under the lock so that ReadCustom runs outside it, and apply can then
    // take the lock itself.
    std::shared_ptr<aspl::Storage> storage;
    {
        std::lock_guard lock(mutex_);
        storage = storage_;
    }
    if (!storage)
        return noErr;
    auto [stored, ok] = storage->ReadCustom(storageKey);
    cf::Ref<CFPropertyListRef> value(stored);
    // A failed read or an empty store leaves the driver with no extra devices, and still reports
    // success.
    if (!ok || !value)
        return noErr;
    apply(parse(value.get()), false);
    return noErr;
}

std::vector<Entry> DeviceManager::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

// A linear search over at most 16 held devices; null when the UID is not held.
std::shared_ptr<NamedDevice> DeviceManager::device(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    for (const auto& [heldUID, device] : devices_)
        if (heldUID == uid)
            return device;
    return nullptr;
}

} // namespace tolvi_bridge
