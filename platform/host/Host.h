// The simulated Mac's audio server: the object model (system object and devices), the HAL calls, the
// controls that tests and demos use, fault injection and simulated time.
//
// One host exists per process at a time. The application starts it in its own process; each test
// starts a fresh one and stops it, which leaves nothing behind (objects, listeners, threads, clock).
#pragma once

#include "AudioObjects.h"
#include "Faults.h"
#include "HardwareDevices.h"
#include "SystemObject.h"
#include "World.h"

#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreAudio/AudioServer.h>

#include <memory>
#include <mutex>
#include <optional>

namespace host {

class PlugInServer;
class ProcessModel;
class ProcessObject;
class SystemServices;

class Host : public coreaudio::AudioServer,
             public coreaudio::TappingServer,
             private SystemDirectory,
             public std::enable_shared_from_this<Host> {
public:
    // Builds the world and installs the host as the process's audio server, replacing (and stopping)
    // a host that runs. Throws WorldError or std::runtime_error when a device cannot be made.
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

    // --- The object model (see AudioObjects) ---
    AudioObjects& objects() { return *objects_; }
    std::vector<AudioObjectID> deviceIDs() const { return objects_->deviceIDs(); }
    AudioObjectID defaultDevice(bool input) const { return objects_->defaultDevice(input); }
    AudioObjectID deviceID(const std::string& uid) const { return objects_->deviceID(uid); }
    std::shared_ptr<HalObject> object(AudioObjectID id) const { return objects_->object(id); }
    std::shared_ptr<IODevice> ioDevice(AudioObjectID id) const { return objects_->ioDevice(id); }

    // --- Controls ---
    // The current hardware device object with this UID (plugged or not), or null.
    std::shared_ptr<HardwareDevice> device(const std::string& uid) const;
    // Unplugging stops the device's I/O, clears its alive flag and takes it out of the device list;
    // a default that pointed at it moves to the first remaining device of that direction. Replugging
    // publishes it again as a new object with a new ID. False for an unknown UID or no change.
    bool unplug(const std::string& uid);
    bool replug(const std::string& uid);
    bool setNominalRate(const std::string& uid, double rate);
    bool setDriftPpm(const std::string& uid, double ppm);
    bool setDefaultInput(const std::string& uid);
    bool setDefaultOutput(const std::string& uid);
    bool setUIDReadable(const std::string& uid, bool readable);
    bool setNameReadable(const std::string& uid, bool readable);
    std::optional<Level> outputLevel(const std::string& uid);
    // Faults of a hardware device's I/O cycle, from its next cycle on: the cycle runs late by `nanos`
    // (its sample and host times stay), `count` cycles are missed (no client runs, their input is lost,
    // the device plays silence), the sample time jumps by `frames` while host time goes on, or the I/O
    // buffer changes size (16 to 8192 frames; listeners of 'fsiz' are told). False for an unknown UID or
    // a refused size. The world can schedule the same faults (DeviceConfig::cycleFaults).
    bool delayNextCycle(const std::string& uid, uint64_t nanos);
    bool skipCycles(const std::string& uid, UInt32 count);
    bool jumpSampleTime(const std::string& uid, int64_t frames);
    bool setBufferFrames(const std::string& uid, UInt32 frames);
    Faults& faults() { return faults_; }
    // Apps, processes, taps, aggregate devices, permissions and the workspace, with their controls.
    ProcessModel& processes() { return *processes_; }
    // The process that every HAL client of this simulation runs in: the one that runs the host.
    std::shared_ptr<ProcessObject> clientProcess() const;
    // The administrator prompt, and with a root the Mac's tools and the audio server's launchd job.
    SystemServices& system() { return *system_; }

    // --- Plug-ins: the drivers in <world.root>/Library/Audio/Plug-Ins/HAL (see PlugInServer) ---
    // The plug-in object of a loaded plug-in ('bidp'), or 0.
    AudioObjectID plugInID(const std::string& bundleID) const override;
    // Restarts the audio server: every client of a plug-in device is stopped, the plug-in devices leave
    // the device list (their objects stay, not alive), the libraries are unloaded and loaded again and
    // the drivers' devices are published anew as new objects. Listeners are told. Not from inside an
    // I/O procedure or a property listener. Returns the number of plug-ins loaded.
    std::size_t restartAudioServer();
    // While set, the drivers' storage writes fail (also after restarts).
    void setPlugInStorageWritesFail(bool fail);

    // --- What is alive, for tests that prove nothing is left behind ---
    // The procedures of clients; the apps' own (see ProcessModel) are not counted.
    std::size_t ioProcCount() const;
    std::size_t runningIOProcCount() const;
    std::size_t listenerCount() const { return objects_->listeners().count(); }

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
    bool setDefault(bool input, const std::string& uid);

    // --- SystemDirectory: what the system object lists beyond the devices ---
    std::vector<AudioObjectID> processObjectIDs() const override;
    AudioObjectID processObjectForPID(pid_t pid) const override;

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
