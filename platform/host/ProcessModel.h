// The process side of the simulated audio server: the apps of the world and their processes (and the
// process running the host), process taps, aggregate devices, the privacy settings and the workspace
// that lists applications. The host owns one and forwards the HAL calls and hooks to it; tests and
// demos use its controls through Host::processes().
//
// Locks: controlMutex_ serialises every change (controls, tap and aggregate calls, device changes) and
// is held while app I/O procedures are moved between devices; dataMutex_ guards the lists that HAL
// reads and I/O-state changes consult, and is never held while calling out of this class.
#pragma once

#include "AggregateDevice.h"
#include "App.h"
#include "AppConfig.h"
#include "LevelMeter.h"
#include "Permissions.h"
#include "ProcessObject.h"
#include "TapObject.h"

#include <AppKit/NSRunningApplication.h>
#include <CoreAudio/AudioHardwareTapping.h>
#include <Foundation/NSProcessInfo.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

class Host;
struct World;

class ProcessModel : public std::enable_shared_from_this<ProcessModel> {
public:
    // Makes the apps of the world (nothing runs yet). Throws std::runtime_error when an app's signal
    // file cannot be read.
    ProcessModel(Host& host, const World& world);
    ~ProcessModel();
    ProcessModel(const ProcessModel&) = delete;
    ProcessModel& operator=(const ProcessModel&) = delete;

    // Lists the host's own process, starts the apps that run from the start and installs the
    // workspace, the microphone authority and the OS version.
    void start();
    // Ends every app's I/O, closes their recordings, answers no more requests and uninstalls the
    // services. Idempotent.
    void shutdown();

    // --- HAL: the system object's process list and the tapping calls ---
    std::vector<AudioObjectID> processObjectIDs() const; // in object ID order
    AudioObjectID processObjectForPID(pid_t pid) const;  // 0 when no listed process has it
    OSStatus createProcessTap(const CATapDescription& description, AudioObjectID* outTapID);
    OSStatus destroyProcessTap(AudioObjectID tap);
    OSStatus createAggregateDevice(CFDictionaryRef description, AudioObjectID* outDeviceID);
    OSStatus destroyAggregateDevice(AudioObjectID device);

    // --- Hooks of the host ---
    // Properties of `object` changed: apps follow their devices, aggregates their main subdevices.
    void propertiesChanged(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses);
    // A device started or stopped I/O: taps that mute what they capture do so while they run.
    void ioStateChanged();
    // The apps' procedures are the world's, not the client's: the host leaves them out of its counts.
    std::size_t appIOProcCount() const;
    std::size_t appRunningIOProcCount() const;
    // Stops the apps' I/O while the host switches clocks, and starts it again.
    void suspendIO();
    void resumeIO();

    // --- Controls ---
    // False for an unknown bundle ID or when nothing changes. Starting gives every process a new PID
    // and a new process object; quitting also quits the helpers.
    bool startApp(const std::string& bundleID);
    bool quitApp(const std::string& bundleID);
    bool startHelper(const std::string& bundleID, const std::string& suffix); // the app must run
    bool quitHelper(const std::string& bundleID, const std::string& suffix);
    bool setPlaying(const std::string& bundleID, bool playing);
    bool setRecording(const std::string& bundleID, bool recording);
    bool isRunning(const std::string& bundleID) const;
    std::optional<pid_t> pid(const std::string& bundleID) const;
    AudioObjectID processObject(const std::string& bundleID) const; // the main process; 0 when not running
    AudioObjectID helperProcessObject(const std::string& bundleID, const std::string& suffix) const;
    AudioObjectID selfProcessObject() const;
    // Whether a running muting tap keeps the app's sound from its device now.
    bool isMuted(const std::string& bundleID) const;
    // What a recording app heard since the previous reading (absent before it heard anything), and in all.
    std::optional<Level> heardLevel(const std::string& bundleID);
    uint64_t framesHeard(const std::string& bundleID) const;
    // Changes an aggregate device's nominal rate (listeners are told), as when its main subdevice changes.
    bool setAggregateRate(AudioObjectID aggregate, double rate);
    std::size_t tapCount() const;
    std::size_t aggregateCount() const;
    std::vector<AudioObjectID> aggregateIDs() const;
    Permissions& permissions() { return *permissions_; }
    void setOperatingSystemVersion(NSOperatingSystemVersion version);

    // --- What the workspace lists ---
    std::vector<NSRunningApplication> runningApplications() const;
    std::optional<std::string> applicationPath(const std::string& bundleID) const;
    std::string iconPath(const std::string& applicationPath) const;
    // Opening a URL (a settings page, a folder) is recorded; the simulated Mac opens every URL.
    bool openURL(const std::string& url);
    // Every URL opened so far, in order.
    std::vector<std::string> openedURLs() const;

private:
    App* find(const std::string& bundleID) const;
    std::vector<std::shared_ptr<ProcessObject>> liveProcesses() const; // dataMutex_ held
    std::shared_ptr<ProcessObject> makeProcess(const std::string& bundleID,
                                               std::shared_ptr<const SignalGenerator> signal);
    void removeProcess(const std::shared_ptr<ProcessObject>& process);
    pid_t newPid();
    std::shared_ptr<IODevice> resolveDevice(const std::string& uid, bool input) const;
    // After any change of apps, processes or devices (controlMutex_ held): moves app I/O, updates the
    // process properties and the taps, and tells the listeners.
    void settle(bool processListChanged);
    void rebindApps();
    void updateTaps();
    void followMainSubdevice(AudioObjectID device); // its rate changed
    void notifyProcess(const ProcessObject& process, std::vector<AudioObjectPropertySelector> selectors);

    Host& host_;
    const NSOperatingSystemVersion osVersion_;
    const std::shared_ptr<Permissions> permissions_;

    mutable std::recursive_mutex controlMutex_;
    // Guarded by controlMutex_:
    std::vector<std::unique_ptr<App>> apps_; // world order
    pid_t nextPid_ = 41000;
    bool stopped_ = false;

    mutable std::mutex dataMutex_;
    // Guarded by dataMutex_ (written with controlMutex_ held too):
    std::shared_ptr<ProcessObject> self_;
    std::vector<std::shared_ptr<ProcessObject>> processes_; // of the apps, in launch order
    std::map<AudioObjectID, std::shared_ptr<TapObject>> taps_;
    std::map<AudioObjectID, std::shared_ptr<AggregateDevice>> aggregates_;
    std::vector<std::string> openedURLs_; // written with dataMutex_ alone
};

} // namespace host
