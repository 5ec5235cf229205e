// The audio server that the HAL output unit plays on, as the unit needs it: the devices, their I/O
// procedures and the failures that tests make the unit's calls return. The server installed in the
// process answers (the simulated host installs itself); without one, units find no device.
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <memory>
#include <optional>
#include <vector>

namespace audiotoolbox {

// The unit calls that can be made to fail.
enum class UnitCall {
    ComponentFindNext, // the call finds nothing
    ComponentInstanceNew,
    ComponentInstanceDispose,
    SetProperty,
    GetProperty,
    Initialize,
    Uninitialize,
    Start,
    Stop,
};

// The widest client format a unit takes, in channels. A real unit takes every channel its device has,
// so no device a server offers is wider: the simulated host holds each direction of a device to this.
constexpr UInt32 maxUnitChannels = 128;

// A device object as the unit sees it.
struct UnitDevice {
    bool published = false; // in the device list, where a unit may choose it
    Float64 nominalRate = 0;
    std::vector<UInt32> inputStreams; // channels per stream
    std::vector<UInt32> outputStreams;
};

class UnitServer {
public:
    virtual ~UnitServer() = default;

    // The status that `call` fails with when a fault is due for it; `property` is the unit property of
    // the property calls.
    virtual std::optional<OSStatus> unitFault(UnitCall call, UInt32 property) = 0;
    virtual AudioObjectID defaultOutputDevice() = 0;
    // None when the ID is no device.
    virtual std::optional<UnitDevice> unitDevice(AudioObjectID device) = 0;
    // A unit's I/O procedure on a device, which belongs to the process that runs the units: what the
    // HAL's procedure calls do, without the faults injected into them.
    virtual OSStatus createIOProc(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                                  AudioDeviceIOProcID* outID) = 0;
    virtual OSStatus destroyIOProc(AudioObjectID device, AudioDeviceIOProcID id) = 0;
    virtual OSStatus startIO(AudioObjectID device, AudioDeviceIOProcID id) = 0;
    virtual OSStatus stopIO(AudioObjectID device, AudioDeviceIOProcID id) = 0;
};

// Installs the server that units play on; null uninstalls it. A unit initialised on a server keeps
// running on it.
void installUnitServer(std::shared_ptr<UnitServer> server);
// The installed server, or null.
std::shared_ptr<UnitServer> unitServer();

} // namespace audiotoolbox
