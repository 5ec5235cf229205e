/*
 * Prints a report of every device the HAL lists, read directly with AudioObject calls. The report
 * starts with the device count. Each device gets a "[id] name" line, marked as default input or
 * output where it matches. An indented block follows with UID, rate, transport, alive, buffer
 * size, input and output stream layouts, and output volume elements. Text properties pass through
 * terminalText, so names and UIDs cannot steer the terminal. The UID, input, output and volume
 * lines are always printed; the numeric lines appear only when their property reads with the
 * expected size.
 */
#include "DeviceReport.h"

#include "TerminalText.h"

#include <CoreAudio/CoreAudio.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <cstdio>
#include <iomanip>
#include <optional>
#include <string>
#include <vector>

namespace tolvihost {
namespace {

// Scope and element default to global and main, which most reads here use.
AudioObjectPropertyAddress at(AudioObjectPropertySelector s,
                              AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                              AudioObjectPropertyElement e = kAudioObjectPropertyElementMain) {
    return {s, scope, e};
}

// A value counts only when the call succeeds and fills exactly sizeof(T) bytes. A property of
// another size reads as absent.
template <typename T>
std::optional<T> read(AudioObjectID object, const AudioObjectPropertyAddress& a) {
    T value{};
    UInt32 size = sizeof value;
    if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, &value) != noErr || size != sizeof value)
        return std::nullopt;
    return value;
}

// A text property as the report prints it: whole (a NUL inside or a length past any buffer cuts
// nothing), with what would steer the terminal escaped.
std::string text(AudioObjectID object, AudioObjectPropertySelector selector) {
    // A failed read or a null string prints "(unreadable)". A string that fails to convert prints
    // as empty.
    auto s = read<CFStringRef>(object, at(selector));
    if (!s || *s == nullptr)
        return "(unreadable)";
    const cf::Ref<CFStringRef> owned(*s);
    return terminalText(cf::toString(owned.get()).value_or(std::string()));
}

// Most significant byte first, with any byte outside printable ASCII shown as '?'. For example,
// 0x41420A43 gives "AB?C".
std::string fourCC(UInt32 code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Channel count of each buffer in the scope's stream configuration. Returns an empty list when the
// size or data cannot be read, or the size is zero.
std::vector<UInt32> streams(AudioObjectID device, AudioObjectPropertyScope scope) {
    const auto a = at(kAudioDevicePropertyStreamConfiguration, scope);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(device, &a, 0, nullptr, &size) != noErr || size == 0)
        return {};
    // Storage in whole max_align_t units, rounded up past `size` bytes, so the AudioBufferList
    // cast below is aligned and has room.
    std::vector<std::max_align_t> storage(size / sizeof(std::max_align_t) + 1);
    if (AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, storage.data()) != noErr)
        return {};
    const auto* list = reinterpret_cast<const AudioBufferList*>(storage.data());
    std::vector<UInt32> channels;
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
        channels.push_back(list->mBuffers[i].mNumberChannels);
    return channels;
}

// {2, 2} gives "4 ch (2 streams: 2 + 2)", {1} gives "1 ch (1 stream: 1)", and an empty list gives
// "none".
std::string describe(const std::vector<UInt32>& channels) {
    if (channels.empty())
        return "none";
    UInt32 total = 0;
    std::string parts;
    for (UInt32 c : channels) {
        total += c;
        parts += (parts.empty() ? "" : " + ") + std::to_string(c);
    }
    return std::to_string(total) + " ch (" + std::to_string(channels.size()) + " stream" +
           (channels.size() == 1 ? "" : "s") + ": " + parts + ")";
}

} // namespace

bool DeviceReport::print(std::ostream& out) {
    const auto devicesAddress = at(kAudioHardwarePropertyDevices);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &devicesAddress, 0, nullptr, &size) != noErr)
        return false;
    // The device count comes from the byte size of the list.
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &devicesAddress, 0, nullptr, &size,
                                   ids.data()) != noErr)
        return false;
    const auto defaultIn =
        read<AudioObjectID>(kAudioObjectSystemObject, at(kAudioHardwarePropertyDefaultInputDevice));
    const auto defaultOut =
        read<AudioObjectID>(kAudioObjectSystemObject, at(kAudioHardwarePropertyDefaultOutputDevice));
    out << ids.size() << " devices\n";
    for (AudioObjectID d : ids) {
        out << "\n[" << d << "] " << text(d, kAudioObjectPropertyName);
        if (defaultIn && *defaultIn == d)
            out << "  (default input)";
        if (defaultOut && *defaultOut == d)
            out << "  (default output)";
        // Printed for every device, readable or not, so the report has exactly one UID line per
        // device.
        out << "\n    UID        " << text(d, kAudioDevicePropertyDeviceUID) << "\n";
        if (auto rate = read<Float64>(d, at(kAudioDevicePropertyNominalSampleRate)))
            out << "    rate       " << *rate << " Hz\n";
        if (auto transport = read<UInt32>(d, at(kAudioDevicePropertyTransportType)))
            out << "    transport  '" << fourCC(*transport) << "'\n";
        if (auto alive = read<UInt32>(d, at(kAudioDevicePropertyDeviceIsAlive)))
            out << "    alive      " << (*alive ? "yes" : "no") << "\n";
        if (auto frames = read<UInt32>(d, at(kAudioDevicePropertyBufferFrameSize)))
            out << "    buffer     " << *frames << " frames\n";
        out << "    input      " << describe(streams(d, kAudioObjectPropertyScopeInput)) << "\n";
        out << "    output     " << describe(streams(d, kAudioObjectPropertyScopeOutput)) << "\n";
        std::string volumes;
        // Tries elements 0 to 2 of the output volume and lists only those the device has. A value
        // that cannot be read prints as 0.00.
        for (UInt32 e = 0; e <= 2; ++e) {
            const auto a = at(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, e);
            if (!AudioObjectHasProperty(d, &a))
                continue;
            char item[48];
            std::snprintf(item, sizeof item, "%selement %u = %.2f", volumes.empty() ? "" : ", ", e,
                          read<Float32>(d, a).value_or(0));
            volumes += item;
        }
        out << "    volume     " << (volumes.empty() ? "none" : volumes) << "\n";
    }
    return true;
}

} // namespace tolvihost
