// The simulated Mac's audio server: the object model (system object and devices), the HAL calls, the
// controls that tests and demos use, fault injection and simulated time.
//
// One host exists per process at a time. The application starts it in its own process; each test
// starts a fresh one and stops it, which leaves nothing behind (objects, listeners, threads, clock).
#pragma once

#include "AudioObjects.h"
#include "Faults.h"
#include "HardwareDevices.h"
#include "PlugInServer.h"
#include "SystemObject.h"
#include "World.h"

#include <AudioToolbox/UnitServer.h>
#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreAudio/AudioServer.h>

#include <memory>
#include <mutex>
#include <optional>

namespace host {

class ProcessModel;
class ProcessObject;
class SystemServices;

class Host : public coreaudio::AudioServer,
             public coreaudio::TappingServer,
             public audiotoolbox::UnitServer,
             private SystemDirectory,
             public std::enable_shared_from_this<Host> {
public:
    // Builds the world and installs the host as the process's audio server (for the HAL calls and the
    // output units), replacing (and stopping) a host that runs. Throws WorldError or std::runtime_error when
    // a device cannot be made.
    static std::shared_ptr<Host> start(const World& world = World::builtIn());
    // Stops the running host: I/O ends, listeners are dropped, recordings are closed, the system clock
    // is restored and the HAL calls answer kAudioHardwareNotRunningError. Nothing happens without one.
    static void stop();
    // The running host, or null.
    static std::shared_ptr<Host> current();

    ~Host() override;

    // --- coreaudio::AudioServer: the HAL calls, after fault injection ---
    Boolean hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) override;
    OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                Boolean* outIsSettable) override;
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 UInt32 qualifierSize, const void* qualifier, UInt32* outSize) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             UInt32 qualifierSize, const void* qualifier, UInt32* ioSize,
                             void* outData) override;
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             UInt32 qualifierSize, const void* qualifier, UInt32 size,
                             const void* data) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 dispatch_queue_t queue, AudioObjectPropertyListenerBlock block) override;
    OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    dispatch_queue_t queue, AudioObjectPropertyListenerBlock block) override;
    OSStatus createIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                            AudioDeviceIOProcID* outID) override;
    OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID id) override;
    OSStatus startDevice(AudioObjectID device, AudioDeviceIOProcID id) override;
    OSStatus stopDevice(AudioObjectID device, AudioDeviceIOProcID id) override;

    // --- coreaudio::TappingServer: process taps and aggregate devices, after fault injection ---
    OSStatus createProcessTap(const CATapDescription& description, AudioObjectID* outTapID) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    OSStatus createAggregateDevice(CFDictionaryRef description, AudioObjectID* outDeviceID) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;

    // --- audiotoolbox::UnitServer: the output units' devices and their unit faults ---
    std::optional<OSStatus> unitFault(audiotoolbox::UnitCall call, UInt32 property) override;
    AudioObjectID defaultOutputDevice() override;
    std::optional<audiotoolbox::UnitDevice> unitDevice(AudioObjectID device) override;
    // The HAL's procedure calls above are these, after fault injection.
    OSStatus createIOProc(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                          AudioDeviceIOProcID* outID) override;
    OSStatus destroyIOProc(AudioObjectID device, AudioDeviceIOProcID id) override;
    OSStatus startIO(AudioObjectID device, AudioDeviceIOProcID id) override;
    OSStatus stopIO(AudioObjectID device, AudioDeviceIOProcID id) override;

    // --- The parts of the Mac, each with its own controls ---
    // The object model: objects by ID, the published devices, the defaults, the listeners.
    AudioObjects& objects() { return *objects_; }
    // The world's hardware devices by UID: plug and unplug, rate and drift, cycle faults, output levels.
    HardwareDevices& hardware() { return hardware_; }
    // The drivers in <world.root>/Library/Audio/Plug-Ins/HAL, and restarting the audio server.
    PlugInServer& plugIns() { return *plugIns_; }
    // Apps, processes, taps, aggregate devices, permissions and the workspace.
    ProcessModel& processes() { return *processes_; }
    // The administrator prompt, and with a root the Mac's tools and the audio server's launchd job.
    SystemServices& system() { return *system_; }
    Faults& faults() { return faults_; }

    // --- What is alive, for tests that prove nothing is left behind ---
    // The procedures of clients; the apps' own (see ProcessModel) are not counted.
    std::size_t ioProcCount() const;
    std::size_t runningIOProcCount() const;

    // --- Simulated time ---
    // Switches to the virtual clock, starting at `startNanos`. Refused (false) while any device runs.
    bool useVirtualTime(uint64_t startNanos = 1'000'000'000);
    bool isVirtualTime() const;
    // Advances the virtual clock, running every due I/O cycle of every running device on the calling
    // thread in time order (ties by object ID). Does nothing under the real clock.
    void advance(uint64_t nanos);
    void advanceTo(uint64_t nanos); // nanoseconds of uptime
    // Host time now, in host ticks (see World::hostTimebase).
    uint64_t now() const;

private:
    Host();
    void build(const World& world);
    void shutdown();
    // The process that every HAL client of this simulation runs in: the one that runs the host.
    std::shared_ptr<ProcessObject> clientProcess() const;
    // Applies a procedure call to the I/O device `id`; the process model hears that I/O changed.
    template <typename Action>
    OSStatus onIODevice(AudioObjectID id, Action action);

    // --- SystemDirectory: what the system object lists beyond the devices ---
    std::vector<AudioObjectID> processObjectIDs() const override;
    AudioObjectID processObjectForPID(pid_t pid) const override;
    std::optional<AudioObjectID> plugInID(const std::string& bundleID) const override;

    Faults faults_;
    const std::shared_ptr<AudioObjects> objects_;
    HardwareDevices hardware_;
    std::shared_ptr<ProcessModel> processes_; // set in build(), never replaced
    std::unique_ptr<PlugInServer> plugIns_;   // set in build(), never replaced
    std::unique_ptr<SystemServices> system_;  // set in build(), never replaced
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    bool virtualTime_ = false;
    bool stopped_ = false;
};

} // namespace host
