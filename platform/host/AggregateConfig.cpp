/*
 * Builds an AggregateConfig from a client's description dictionary through typed lookups that
 * treat a null dictionary, a missing key or a value of the wrong Core Foundation type as absent.
 * Strings fall back to defaults, booleans to false, and arrays yield only their dictionary
 * entries, so a malformed description still gives a config.
 */
#include "AggregateConfig.h"

#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreFoundation/CFRef.h>

#include <optional>

namespace host {
namespace {

// Values of a description dictionary; a value of another type counts as absent.
const void* value(CFDictionaryRef dict, const char* key) {
    // The key is made into a CFString on each call; a null dictionary gives null without a lookup.
    const cf::Ref<CFStringRef> k = cf::string(key);
    return dict ? CFDictionaryGetValue(dict, k.get()) : nullptr;
}

std::optional<std::string> stringValue(CFDictionaryRef dict, const char* key) {
    const void* v = value(dict, key);
    if (v == nullptr || CFGetTypeID(v) != CFStringGetTypeID())
        return std::nullopt;
    return cf::toString(static_cast<CFStringRef>(v));
}

bool boolValue(CFDictionaryRef dict, const char* key) {
    const void* v = value(dict, key);
    if (v == nullptr)
        return false;
    if (CFGetTypeID(v) == CFBooleanGetTypeID())
        return CFBooleanGetValue(static_cast<CFBooleanRef>(v));
    // A number counts too: any nonzero value, read as a double, is true, so 1 and 0.5 are true and
    // 0 is false.
    if (CFGetTypeID(v) == CFNumberGetTypeID()) {
        double d = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, &d);
        return d != 0;
    }
    return false;
}

// The dictionaries of an array value, in order; entries of other types are skipped.
std::vector<CFDictionaryRef> dictionaries(CFDictionaryRef dict, const char* key) {
    std::vector<CFDictionaryRef> out;
    const void* v = value(dict, key);
    if (v == nullptr || CFGetTypeID(v) != CFArrayGetTypeID())
        return out;
    const auto array = static_cast<CFArrayRef>(v);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        const void* e = CFArrayGetValueAtIndex(array, i);
        if (e != nullptr && CFGetTypeID(e) == CFDictionaryGetTypeID())
            out.push_back(static_cast<CFDictionaryRef>(e));
    }
    return out;
}

} // namespace

AggregateConfig AggregateConfig::fromDescription(CFDictionaryRef description) {
    AggregateConfig config;
    config.uid = stringValue(description, kAudioAggregateDeviceUIDKey).value_or("");
    // The UID is read first, so a description with only a UID names the device after it.
    config.name = stringValue(description, kAudioAggregateDeviceNameKey).value_or(config.uid);
    config.isPrivate = boolValue(description, kAudioAggregateDeviceIsPrivateKey);
    config.isStacked = boolValue(description, kAudioAggregateDeviceIsStackedKey);
    config.tapAutoStart = boolValue(description, kAudioAggregateDeviceTapAutoStartKey);
    config.mainSubdevice = stringValue(description, kAudioAggregateDeviceMainSubDeviceKey).value_or("");
    for (CFDictionaryRef sub : dictionaries(description, kAudioAggregateDeviceSubDeviceListKey))
        if (auto uid = stringValue(sub, kAudioSubDeviceUIDKey))
            config.subdevices.push_back(*uid);
    // Runs after the subdevice list is read, so the first listed subdevice becomes main when no
    // main key is given.
    if (config.mainSubdevice.empty() && !config.subdevices.empty())
        config.mainSubdevice = config.subdevices.front();
    // Unlike subdevices, a tap entry without a UID is kept as an empty string, so the list keeps
    // one entry per dictionary in the description's tap list.
    for (CFDictionaryRef entry : dictionaries(description, kAudioAggregateDeviceTapListKey))
        config.tapUIDs.push_back(stringValue(entry, kAudioSubTapUIDKey).value_or(""));
    return config;
}

} // namespace host
