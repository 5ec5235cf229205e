// The simulated Mac's hardware: its devices and default devices, from a JSON world file or the
// built-in default world (see README.md for the format).
#pragma once

#include "AppConfig.h"
#include "DeviceConfig.h"

#include <Foundation/NSProcessInfo.h>
#include <mach/UptimeClock.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

// A world file that cannot be used; what() says why, for the user.
class WorldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct World {
    // What a world file may hold, as a real machine has it: a small file must not ask for gigabytes.
    static constexpr std::size_t maxDevices = 64;
    static constexpr std::size_t maxStreams = 32;    // per direction of a device, each of 1 to 64 channels
    static constexpr UInt32 maxChannels = 128;       // per direction of a device
    static constexpr UInt32 maxWorldChannels = 2048; // of every device, both directions
    // Samples a second, channels times rate: what one direction of a device carries at most (128
    // channels at 96 kHz, as the widest interfaces) and what all devices carry together (2048 channels
    // at 48 kHz). The program keeps seconds of each input it records, so the rate counts as much as the
    // channels do.
    static constexpr double maxDeviceLoad = 128.0 * 96000.0; // per direction of a device
    static constexpr double maxWorldLoad = 2048.0 * 48000.0; // of every device, both directions
    static constexpr std::size_t maxCycleFaults = 100;       // per device
    static constexpr std::size_t maxApps = 64;
    static constexpr std::size_t maxHelpers = 16; // per app

    std::vector<DeviceConfig> devices;
    std::string defaultInput;  // UID; empty: the first device with input
    std::string defaultOutput; // UID; empty: the first device with output
    // The Mac's file-system root: driver plug-ins load from <root>/Library/Audio/Plug-Ins/HAL and keep
    // their storage under <root>/Library/Preferences/Audio/Data. Empty: no plug-ins.
    std::filesystem::path root;
    std::vector<AppConfig> apps; // in launch order
    PermissionsConfig permissions;
    NSOperatingSystemVersion osVersion{15, 0, 0};
    // The length of one host tick, numer / denom nanoseconds, while the host runs.
    mach_timebase_info_data_t hostTimebase = machtime::defaultTimebase;

    // A Mac with its built-in microphone and speakers, a USB headset at 44.1 kHz and an eight-channel
    // USB interface whose channels come in two streams. Both USB clocks drift a little.
    static World builtIn();
    // Throws WorldError.
    static World fromJson(const std::string& text);
    static World load(const std::string& path);
    // Why `root` cannot be the Mac's file-system root, for the user ("The root X is not a folder."), or
    // empty when it can.
    static std::string rootProblem(const std::filesystem::path& root);
};

} // namespace host
