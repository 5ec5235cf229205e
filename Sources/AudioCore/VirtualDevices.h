// The application's side of the driver's virtual device list: finding the driver's plug-in object by
// its bundle identifier, reading the list property 'tlvd', and creating, renaming and deleting one of
// the user's extra devices by writing the whole list back. Also waits for a new device to show up
// among the system's output devices.
//
// Stateless: every call reads the driver's list afresh. Two writers overwrite each other's changes;
// the last write wins. Calls run synchronously on the calling thread (the main thread here). Reads never
// fail (a missing or older driver reads as an empty list); the operations the user asks for throw a
// CaptureError with one of the system's texts.
#pragma once

#include "AudioOutputDevice.h"
#include "VirtualDevice.h"

#include <CoreAudio/AudioHardware.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audiocore::VirtualDevices {

// The driver bundle's identifier, by which the HAL finds its plug-in object.
inline constexpr std::string_view driverBundleID = "com.tolvi.audiobridge.driver";
// Every extra device's UID begins with this (29 characters).
inline constexpr std::string_view uidPrefix = "com.tolvi.audiobridge.device.";
inline constexpr int maximum = 16;
// The list property of the plug-in object: global scope, main element, one property-list reference.
inline constexpr AudioObjectPropertySelector listProperty = 'tlvd';
// Names are cut to this many user-perceived characters.
inline constexpr size_t maximumNameCharacters = 64;

// The driver is installed and has the list property (an older driver without it is unsupported).
bool isSupported();

// The list as the driver reports it, in its order; empty on any failure.
std::vector<VirtualDevice> list();

// Adds a device with the cleaned name and returns it. Throws "Creating virtual devices needs the newer
// TOLVI Audio Bridge driver. Run the TOLVI Router installer again." (no driver, or one without the
// list), "You can have up to 16 virtual devices.", "Give the device a name." or "The driver did not
// accept the new device.". While the audio server restarts and has not loaded the driver again (also
// when that happens under the write), it throws "The TOLVI Audio Bridge driver is not connected yet.
// Try again in a moment." instead: the driver is there and new enough, it only cannot answer yet.
VirtualDevice create(const std::string& name);

// Gives the device with this UID the cleaned name; a UID that is not listed is no error and writes
// nothing. Throws "Give the device a name." or "The driver did not accept the new name.".
void rename(const std::string& uid, const std::string& name);

// Removes every record with this UID and writes the rest (always, also when nothing was removed).
// Throws "The driver did not remove the device." when the write fails or the driver is missing.
// Called `delete` by the system; that word is taken in C++.
void deleteDevice(const std::string& uid);

// Looks for an output device with this UID at once and then every 0.1 s until `timeout` seconds have
// passed; none when it did not show up. Blocks the calling thread, sleeping between looks.
std::optional<AudioOutputDevice> waitForOutput(const std::string& uid, double timeout);

// The name cleaning of create and rename, which every name a user types or an app gives goes through:
// control characters (C0, DEL, C1) and the bidi embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069) removed, except that a line break or tab inside becomes a space; then white space
// removed from both ends; then at most the first 64 user-perceived characters (grapheme clusters: a
// letter with its combining marks, an emoji sequence, a flag, a Hangul syllable of jamo each count
// once). The directional marks (LRM, RLM, ALM) stay: right-to-left names need them, and they turn no
// text around. Bytes that are not UTF-8 become U+FFFD, so the result is always valid UTF-8.
std::string cleanName(std::string_view name);

} // namespace audiocore::VirtualDevices
