/*
 * Runs the process side of the simulated server: the controls add or remove ProcessObjects through
 * ProcessList, then settle() rebinds each app's play and record devices, updates its processes'
 * running flags and device lists, refreshes the taps and tells listeners. Device property changes
 * arrive through propertiesChanged, which rebinds apps and lets aggregates follow a subdevice's
 * clock. The recursive controlMutex_ serialises controls, tap and aggregate creation and
 * destruction, and I/O suspend and resume; once shutdown sets stopped_, settle and the creation
 * calls do nothing. start installs the workspace, capture authority and OS version, and shutdown
 * uninstalls them in reverse order.
 */
#include "ProcessModel.h"

#include "Workspace.h"
#include "World.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/NSBundle.h>

#include <algorithm>
#include <unistd.h>

namespace host {
namespace {

// Every property this file announces uses the global scope and the main element.
AudioObjectPropertyAddress globalAddress(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

} // namespace

// The permissions are shared so the taps and the capture authority installed in start see the same
// settings; processes_ is declared before taps_ and so is built before taps_ is given it.
ProcessModel::ProcessModel(AudioObjects& objects, const World& world)
    : objects_(objects)
    , osVersion_(world.osVersion)
    , permissions_(std::make_shared<Permissions>(world.permissions))
    , processes_(objects)
    , taps_(objects, processes_, permissions_) {
    // One App per world app, in world order; none runs yet.
    for (const AppConfig& config : world.apps)
        apps_.push_back(std::make_unique<App>(config));
}

ProcessModel::~ProcessModel() {
    // shutdown is idempotent, so an explicit shutdown before destruction makes this a no-op.
    shutdown();
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

void ProcessModel::start() {
    // Held for the whole start; startApp below locks it again, which only a recursive mutex
    // allows.
    std::lock_guard control(controlMutex_);
    // The process that runs the host (the application itself) is listed with its real PID.
    processes_.addSelf();
    for (auto& app : apps_)
        if (app->config().running)
            startApp(app->config().bundleID);
    // Runs even when no app starts, so the taps are updated and the listing of the host's own
    // process is announced.
    settle(true);
    foundation::setOperatingSystemVersion(osVersion_);
    avfoundation::installCaptureAuthority(permissions_);
    // The workspace gets only a weak reference to the model; it is empty unless the model is owned
    // by a shared_ptr.
    appkit::installWorkspaceService(std::make_shared<Workspace>(weak_from_this()));
}

void ProcessModel::shutdown() {
    std::lock_guard control(controlMutex_);
    // A second call returns here without touching anything.
    if (stopped_)
        return;
    stopped_ = true;
    // Services are uninstalled first, in the reverse of the order start installed them.
    appkit::installWorkspaceService(nullptr);
    avfoundation::installCaptureAuthority(nullptr);
    foundation::setOperatingSystemVersion(std::nullopt);
    permissions_->shutdown();
    // Each app is unbound from both devices and its recording closed; its processes stay listed.
    for (auto& app : apps_) {
        app->bindPlay(nullptr);
        app->bindRecord(nullptr);
        app->closeRecording();
    }
}

// ---------------------------------------------------------------------------------------------------
// Processes

App* ProcessModel::find(const std::string& bundleID) const {
    // Callers hold controlMutex_; the first app with the bundle ID wins.
    for (const auto& app : apps_)
        if (app->config().bundleID == bundleID)
            return app.get();
    return nullptr;
}

std::vector<AudioObjectID> ProcessModel::processObjectIDs() const {
    return processes_.ids();
}

AudioObjectID ProcessModel::processObjectForPID(pid_t pid) const {
    return processes_.forPID(pid);
}

// ---------------------------------------------------------------------------------------------------
// Keeping everything consistent

std::shared_ptr<IODevice> ProcessModel::resolveDevice(const std::string& uid, bool input) const {
    // An empty UID means the system default device for that direction; an unknown UID gives ID 0
    // and so no device.
    const AudioObjectID id = uid.empty() ? objects_.defaultDevice(input) : objects_.deviceID(uid);
    auto device = id == 0 ? nullptr : objects_.ioDevice(id);
    // A device with no channels in the wanted direction is not used: an output-only device asked
    // for recording yields null.
    return device && device->layout().channels(input) > 0 ? device : nullptr;
}

void ProcessModel::settle(bool processListChanged) {
    // After shutdown nothing is rebound or announced.
    if (stopped_)
        return;
    rebindApps();
    taps_.update();
    if (processListChanged)
        objects_.notify(kAudioObjectSystemObject, {globalAddress(kAudioHardwarePropertyProcessObjectList)});
}

void ProcessModel::rebindApps() {
    for (auto& app : apps_) {
        // A quit app keeps no device.
        if (!app->isRunning()) {
            app->bindPlay(nullptr);
            app->bindRecord(nullptr);
            continue;
        }
        const auto playing = app->playingProcess();
        // An app plays only when it wants to, has a signal and has a process that plays it; an
        // unresolved device also binds null.
        const bool wantsPlay = app->wantsToPlay() && app->signal() && playing;
        app->bindPlay(wantsPlay ? resolveDevice(app->config().playDevice, false) : nullptr);
        app->bindRecord(app->wantsToRecord() ? resolveDevice(app->config().recordDevice, true) : nullptr);

        // The main process first, then every helper, so each gets its flags set.
        std::vector<std::shared_ptr<ProcessObject>> processes{app->mainProcess()};
        for (const auto& [suffix, helper] : app->helpers())
            processes.push_back(helper);
        for (const auto& p : processes) {
            // The flags read back the devices the binding produced, so a process counts as playing
            // only if a device was found; recording is always on the main process, so with
            // playProcess naming a helper, the helper plays and the main process records.
            const bool plays = p == playing && app->playDevice() != 0;
            const bool records = p == app->mainProcess() && app->recordDevice() != 0;
            std::vector<AudioObjectPropertySelector> changed;
            // Each setter reports whether the value changed; only changed properties are notified,
            // so a settle that leaves a process as it was is silent.
            if (p->setRunningOutput(plays))
                changed.push_back(kAudioProcessPropertyIsRunningOutput);
            if (p->setRunningInput(records))
                changed.push_back(kAudioProcessPropertyIsRunningInput);
            // A process lists at most one input and one output device.
            std::vector<AudioObjectID> in, out;
            if (records)
                in.push_back(app->recordDevice());
            if (plays)
                out.push_back(app->playDevice());
            if (p->setDevices(in, out))
                changed.push_back(kAudioProcessPropertyDevices);
            if (!changed.empty())
                notifyProcess(*p, changed);
        }
    }
}

void ProcessModel::notifyProcess(const ProcessObject& process,
                                 std::vector<AudioObjectPropertySelector> selectors) {
    std::vector<AudioObjectPropertyAddress> addresses;
    for (auto s : selectors)
        addresses.push_back(globalAddress(s));
    objects_.notify(process.id(), addresses);
}

void ProcessModel::ioStateChanged() {
    taps_.ioStateChanged();
}

void ProcessModel::propertiesChanged(AudioObjectID object,
                                     const std::vector<AudioObjectPropertyAddress>& addresses) {
    // Only device list, default device, alive, rate and buffer size changes can move apps or
    // aggregates; any other change returns before the lock is taken.
    const bool relevant = std::any_of(addresses.begin(), addresses.end(), [](const auto& a) {
        switch (a.mSelector) {
        case kAudioHardwarePropertyDevices:
        case kAudioHardwarePropertyDefaultInputDevice:
        case kAudioHardwarePropertyDefaultOutputDevice:
        case kAudioDevicePropertyDeviceIsAlive:
        case kAudioDevicePropertyNominalSampleRate:
        case kAudioDevicePropertyBufferFrameSize:
            return true;
        default:
            return false;
        }
    });
    if (!relevant)
        return;
    std::lock_guard control(controlMutex_);
    if (stopped_)
        return;
    rebindApps();
    // Only a subdevice's own change moves an aggregate; a rate set on the aggregate itself stays.
    const bool clockChanged = std::any_of(addresses.begin(), addresses.end(), [](const auto& a) {
        return a.mSelector == kAudioDevicePropertyNominalSampleRate ||
               a.mSelector == kAudioDevicePropertyBufferFrameSize;
    });
    // The object whose rate or buffer size changed is passed on so aggregates using it as main
    // subdevice follow it.
    if (clockChanged)
        taps_.followMainSubdevice(object);
}

std::size_t ProcessModel::appIOProcCount() const {
    std::lock_guard control(controlMutex_);
    // Summed over every app under the control lock, so no app is counted mid-change.
    std::size_t n = 0;
    for (const auto& app : apps_)
        n += app->ioProcCount();
    return n;
}

std::size_t ProcessModel::appRunningIOProcCount() const {
    std::lock_guard control(controlMutex_);
    std::size_t n = 0;
    for (const auto& app : apps_)
        n += app->runningIOProcCount();
    return n;
}

void ProcessModel::suspendIO() {
    std::lock_guard control(controlMutex_);
    // Not checked against stopped_, unlike resumeIO, so I/O can still be suspended after shutdown
    // but never resumed.
    for (auto& app : apps_)
        app->suspendIO();
}

void ProcessModel::resumeIO() {
    std::lock_guard control(controlMutex_);
    if (stopped_)
        return;
    for (auto& app : apps_)
        app->resumeIO();
}

// ---------------------------------------------------------------------------------------------------
// Controls

bool ProcessModel::startApp(const std::string& bundleID) {
    std::lock_guard control(controlMutex_);
    App* app = find(bundleID);
    // Refused after shutdown, for an unknown bundle ID or an app already running.
    if (!app || app->isRunning() || stopped_)
        return false;
    const auto& config = app->config();
    // The signal goes to the main process when no playProcess is named; otherwise only the helper
    // whose suffix matches gets it.
    app->setMainProcess(
        processes_.add(config.bundleID, config.playProcess.empty() ? app->signal() : nullptr));
    for (const auto& suffix : config.helpers)
        app->helpers()[suffix] = processes_.add(config.helperBundleID(suffix),
                                                config.playProcess == suffix ? app->signal() : nullptr);
    settle(true);
    return true;
}

bool ProcessModel::quitApp(const std::string& bundleID) {
    std::lock_guard control(controlMutex_);
    App* app = find(bundleID);
    if (!app || !app->isRunning())
        return false;
    // quitApp has no stopped_ check; after shutdown its settle does nothing.
    app->bindPlay(nullptr);
    app->bindRecord(nullptr);
    // Helpers are removed before the main process, and the helper map cleared so a later start
    // makes fresh ones.
    for (auto& [suffix, helper] : app->helpers())
        processes_.remove(helper);
    app->helpers().clear();
    processes_.remove(app->mainProcess());
    app->setMainProcess(nullptr);
    settle(true);
    return true;
}

bool ProcessModel::startHelper(const std::string& bundleID, const std::string& suffix) {
    std::lock_guard control(controlMutex_);
    App* app = find(bundleID);
    // An empty suffix, a helper already running or an app not running refuses.
    if (!app || !app->isRunning() || suffix.empty() || app->helpers().count(suffix))
        return false;
    app->helpers()[suffix] = processes_.add(app->config().helperBundleID(suffix),
                                            app->config().playProcess == suffix ? app->signal() : nullptr);
    settle(true);
    return true;
}

bool ProcessModel::quitHelper(const std::string& bundleID, const std::string& suffix) {
    std::lock_guard control(controlMutex_);
    App* app = find(bundleID);
    if (!app)
        return false;
    auto it = app->helpers().find(suffix);
    if (it == app->helpers().end())
        return false;
    auto helper = it->second;
    // Play is unbound only when this helper is the one that plays.
    if (app->config().playProcess == suffix)
        app->bindPlay(nullptr);
    app->helpers().erase(it);
    processes_.remove(helper);
    settle(true);
    return true;
}

bool ProcessModel::setPlaying(const std::string& bundleID, bool playing) {
    std::lock_guard control(controlMutex_);
    App* app = find(bundleID);
    // An app without a signal cannot play; asking for the current state returns false.
    if (!app || !app->signal() || app->wantsToPlay() == playing)
        return false;
    app->setPlaying(playing);
    // False: the process list did not change, only the apps' activity.
    settle(false);
    return true;
}

bool ProcessModel::setRecording(const std::string& bundleID, bool recording) {
    std::lock_guard control(controlMutex_);
    App* app = find(bundleID);
    if (!app || app->wantsToRecord() == recording)
        return false;
    app->setRecording(recording);
    settle(false);
    return true;
}

bool ProcessModel::isRunning(const std::string& bundleID) const {
    std::lock_guard control(controlMutex_);
    const App* app = find(bundleID);
    return app && app->isRunning();
}

std::optional<pid_t> ProcessModel::pid(const std::string& bundleID) const {
    std::lock_guard control(controlMutex_);
    const App* app = find(bundleID);
    if (!app || !app->isRunning())
        return std::nullopt;
    return app->mainProcess()->pid();
}

AudioObjectID ProcessModel::processObject(const std::string& bundleID) const {
    std::lock_guard control(controlMutex_);
    const App* app = find(bundleID);
    return app && app->isRunning() ? app->mainProcess()->id() : kAudioObjectUnknown;
}

AudioObjectID ProcessModel::helperProcessObject(const std::string& bundleID,
                                                const std::string& suffix) const {
    std::lock_guard control(controlMutex_);
    const App* app = find(bundleID);
    if (!app)
        return kAudioObjectUnknown;
    auto it = app->helpers().find(suffix);
    return it == app->helpers().end() ? kAudioObjectUnknown : it->second->id();
}

AudioObjectID ProcessModel::selfProcessObject() const {
    // No control lock is taken; the process list guards self_ with its own mutex.
    const auto self = processes_.self();
    return self ? self->id() : kAudioObjectUnknown;
}

bool ProcessModel::isMuted(const std::string& bundleID) const {
    std::lock_guard control(controlMutex_);
    const App* app = find(bundleID);
    // Only the process that plays is asked whether a tap mutes it.
    const auto p = app ? app->playingProcess() : nullptr;
    return p && p->isMuted();
}

std::optional<Level> ProcessModel::heardLevel(const std::string& bundleID) {
    std::lock_guard control(controlMutex_);
    App* app = find(bundleID);
    // Unknown bundle IDs read as no level.
    return app ? app->heardLevel() : std::nullopt;
}

uint64_t ProcessModel::framesHeard(const std::string& bundleID) const {
    std::lock_guard control(controlMutex_);
    const App* app = find(bundleID);
    return app ? app->framesHeard() : 0;
}

bool ProcessModel::setAggregateRate(AudioObjectID aggregate, double rate) {
    // Passed straight to the taps without taking controlMutex_.
    return taps_.setAggregateRate(aggregate, rate);
}

std::size_t ProcessModel::tapCount() const {
    return taps_.tapCount();
}

std::size_t ProcessModel::aggregateCount() const {
    return taps_.aggregateCount();
}

std::vector<AudioObjectID> ProcessModel::aggregateIDs() const {
    return taps_.aggregateIDs();
}

void ProcessModel::setOperatingSystemVersion(NSOperatingSystemVersion version) {
    foundation::setOperatingSystemVersion(version);
}

// ---------------------------------------------------------------------------------------------------
// Taps and aggregate devices

OSStatus ProcessModel::createProcessTap(const CATapDescription& description, AudioObjectID* outTapID) {
    std::lock_guard control(controlMutex_);
    // Creation fails with kAudioHardwareNotRunningError after shutdown; destruction below is not
    // checked, so objects made earlier can still be destroyed.
    if (stopped_)
        return kAudioHardwareNotRunningError;
    return taps_.createProcessTap(description, outTapID);
}

OSStatus ProcessModel::destroyProcessTap(AudioObjectID id) {
    std::lock_guard control(controlMutex_);
    return taps_.destroyProcessTap(id);
}

OSStatus ProcessModel::createAggregateDevice(CFDictionaryRef description, AudioObjectID* outDeviceID) {
    std::lock_guard control(controlMutex_);
    if (stopped_)
        return kAudioHardwareNotRunningError;
    return taps_.createAggregateDevice(description, outDeviceID);
}

OSStatus ProcessModel::destroyAggregateDevice(AudioObjectID id) {
    std::lock_guard control(controlMutex_);
    return taps_.destroyAggregateDevice(id);
}

// ---------------------------------------------------------------------------------------------------
// Workspace

std::vector<NSRunningApplication> ProcessModel::runningApplications() const {
    std::vector<NSRunningApplication> list;
    // The host's own entry is built from the main bundle and its real PID before the lock is
    // taken, and is always first.
    NSRunningApplication self;
    self.bundleIdentifier = NSBundle::mainBundle().bundleIdentifier();
    self.localizedName = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleName");
    self.processIdentifier = getpid();
    list.push_back(self);
    std::lock_guard control(controlMutex_);
    for (const auto& app : apps_) {
        if (!app->isRunning())
            continue;
        const auto& config = app->config();
        NSRunningApplication entry;
        // An empty bundle ID or name is left unset rather than set to an empty string.
        if (!config.bundleID.empty())
            entry.bundleIdentifier = config.bundleID;
        if (!config.name.empty())
            entry.localizedName = config.name;
        entry.processIdentifier = app->mainProcess()->pid();
        entry.activationPolicy = config.policy;
        list.push_back(entry);
        // Helpers run in the background, without a place in the Dock.
        for (const auto& [suffix, helper] : app->helpers()) {
            NSRunningApplication h;
            h.bundleIdentifier = helper->bundleID();
            if (!config.name.empty())
                h.localizedName = config.name + " Helper";
            h.processIdentifier = helper->pid();
            h.activationPolicy = NSApplicationActivationPolicyProhibited;
            list.push_back(h);
        }
    }
    return list;
}

std::optional<std::string> ProcessModel::applicationPath(const std::string& bundleID) const {
    std::lock_guard control(controlMutex_);
    const App* app = find(bundleID);
    // Only installed apps have a path.
    if (!app || !app->config().installed)
        return std::nullopt;
    return app->config().installPath();
}

std::string ProcessModel::iconPath(const std::string& applicationPath) const {
    std::lock_guard control(controlMutex_);
    // The first installed app at that path gives its icon; none gives an empty string.
    for (const auto& app : apps_)
        if (app->config().installed && app->config().installPath() == applicationPath)
            return app->config().icon;
    return "";
}

bool ProcessModel::openURL(const std::string& url) {
    // URLs use their own mutex, so recording one never waits on control work.
    std::lock_guard lock(urlMutex_);
    openedURLs_.push_back(url);
    return true;
}

std::vector<std::string> ProcessModel::openedURLs() const {
    std::lock_guard lock(urlMutex_);
    // A copy is returned, so callers read it without the lock.
    return openedURLs_;
}

} // namespace host
