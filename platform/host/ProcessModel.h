// The process side of the simulated audio server: the apps of the world and their processes (and the
// process running the host), process taps and aggregate devices (ProcessTaps), the privacy settings and
// the workspace that lists applications. The host owns one and forwards the HAL calls and hooks to it;
// tests and demos use its controls through Host::processes().
//
// Locks: controlMutex_ serialises every change (controls, tap and aggregate calls, device changes) and
// is held while app I/O procedures are moved between devices; the process list and the taps guard what
// HAL calls read with locks of their own, which are never held while calling out.
#pragma once

#include "App.h"
#include "AppConfig.h"
#include "AudioObjects.h"
#include "LevelMeter.h"
#include "Permissions.h"
#include "ProcessList.h"
#include "ProcessTaps.h"

#include <AppKit/NSRunningApplication.h>
#include <CoreAudio/AudioHardwareTapping.h>
#include <Foundation/NSProcessInfo.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct World;

class ProcessModel : public std::enable_shared_from_this<ProcessModel> {
public:
    // Makes the apps of the world (nothing runs yet). Throws std::runtime_error when an app's signal
    // file cannot be read.
    ProcessModel(AudioObjects& objects, const World& world);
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
    // The process that runs the host: every HAL client of this simulation runs in it.
    std::shared_ptr<ProcessObject> selfProcess() const { return processes_.self(); }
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
    std::shared_ptr<IODevice> resolveDevice(const std::string& uid, bool input) const;
    // After any change of apps, processes or devices (controlMutex_ held): moves app I/O, updates the
    // process properties and the taps, and tells the listeners.
    void settle(bool processListChanged);
    void rebindApps();
    void notifyProcess(const ProcessObject& process, std::vector<AudioObjectPropertySelector> selectors);

    AudioObjects& objects_;
    const NSOperatingSystemVersion osVersion_;
    const std::shared_ptr<Permissions> permissions_;
    ProcessList processes_;
    ProcessTaps taps_;

    mutable std::recursive_mutex controlMutex_;
    // Guarded by controlMutex_:
    std::vector<std::unique_ptr<App>> apps_; // world order
    bool stopped_ = false;

    mutable std::mutex urlMutex_;
    std::vector<std::string> openedURLs_; // guarded by urlMutex_ alone
};

} // namespace host
