#include "ProcessModel.h"

#include "Host.h"
#include "Workspace.h"
#include "World.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFRef.h>
#include <Foundation/NSBundle.h>

#include <algorithm>
#include <cctype>
#include <unistd.h>

namespace host {
namespace {

AudioObjectPropertyAddress globalAddress(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

bool sameUID(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// Values of a description dictionary; a value of another type counts as absent.
const void* value(CFDictionaryRef dict, const char* key) {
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

ProcessModel::ProcessModel(Host& host, const World& world)
    : host_(host)
    , osVersion_(world.osVersion)
    , permissions_(std::make_shared<Permissions>(world.permissions)) {
    for (const AppConfig& config : world.apps)
        apps_.push_back(std::make_unique<App>(config));
}

ProcessModel::~ProcessModel() {
    shutdown();
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

void ProcessModel::start() {
    std::lock_guard control(controlMutex_);
    // The process that runs the host (the application itself) is listed with its real PID.
    auto self = std::make_shared<ProcessObject>(
        host_.newObjectID(), getpid(), NSBundle::mainBundle().bundleIdentifier().value_or(""), nullptr);
    host_.addObject(self);
    {
        std::lock_guard data(dataMutex_);
        self_ = self;
    }
    for (auto& app : apps_)
        if (app->config().running)
            startApp(app->config().bundleID);
    settle(true);
    foundation::setOperatingSystemVersion(osVersion_);
    avfoundation::installCaptureAuthority(permissions_);
    appkit::installWorkspaceService(std::make_shared<Workspace>(weak_from_this()));
}

void ProcessModel::shutdown() {
    std::lock_guard control(controlMutex_);
    if (stopped_)
        return;
    stopped_ = true;
    appkit::installWorkspaceService(nullptr);
    avfoundation::installCaptureAuthority(nullptr);
    foundation::setOperatingSystemVersion(std::nullopt);
    permissions_->shutdown();
    for (auto& app : apps_) {
        app->bindPlay(nullptr);
        app->bindRecord(nullptr);
        app->closeRecording();
    }
}

// ---------------------------------------------------------------------------------------------------
// Processes

App* ProcessModel::find(const std::string& bundleID) const {
    for (const auto& app : apps_)
        if (app->config().bundleID == bundleID)
            return app.get();
    return nullptr;
}

pid_t ProcessModel::newPid() {
    if (nextPid_ == getpid())
        ++nextPid_;
    return nextPid_++;
}

std::shared_ptr<ProcessObject> ProcessModel::makeProcess(const std::string& bundleID,
                                                         std::shared_ptr<const SignalGenerator> signal) {
    auto process =
        std::make_shared<ProcessObject>(host_.newObjectID(), newPid(), bundleID, std::move(signal));
    host_.addObject(process);
    std::lock_guard data(dataMutex_);
    processes_.push_back(process);
    return process;
}

void ProcessModel::removeProcess(const std::shared_ptr<ProcessObject>& process) {
    if (!process)
        return;
    process->markGone();
    {
        std::lock_guard data(dataMutex_);
        processes_.erase(std::remove(processes_.begin(), processes_.end(), process), processes_.end());
    }
    host_.removeObject(process->id());
}

std::vector<std::shared_ptr<ProcessObject>> ProcessModel::liveProcesses() const {
    std::vector<std::shared_ptr<ProcessObject>> all;
    if (self_)
        all.push_back(self_);
    all.insert(all.end(), processes_.begin(), processes_.end());
    return all;
}

std::vector<AudioObjectID> ProcessModel::processObjectIDs() const {
    std::vector<AudioObjectID> ids;
    {
        std::lock_guard data(dataMutex_);
        for (const auto& p : liveProcesses())
            ids.push_back(p->id());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

AudioObjectID ProcessModel::processObjectForPID(pid_t pid) const {
    std::lock_guard data(dataMutex_);
    for (const auto& p : liveProcesses())
        if (p->pid() == pid)
            return p->id();
    return kAudioObjectUnknown;
}

// ---------------------------------------------------------------------------------------------------
// Keeping everything consistent

std::shared_ptr<IODevice> ProcessModel::resolveDevice(const std::string& uid, bool input) const {
    const AudioObjectID id = uid.empty() ? host_.defaultDevice(input) : host_.deviceID(uid);
    auto device = id == 0 ? nullptr : host_.ioDevice(id);
    return device && device->layout().channels(input) > 0 ? device : nullptr;
}

void ProcessModel::settle(bool processListChanged) {
    if (stopped_)
        return;
    rebindApps();
    updateTaps();
    if (processListChanged)
        host_.notify(kAudioObjectSystemObject, {globalAddress(kAudioHardwarePropertyProcessObjectList)});
}

void ProcessModel::rebindApps() {
    for (auto& app : apps_) {
        if (!app->isRunning()) {
            app->bindPlay(nullptr);
            app->bindRecord(nullptr);
            continue;
        }
        const auto playing = app->playingProcess();
        const bool wantsPlay = app->wantsToPlay() && app->signal() && playing;
        app->bindPlay(wantsPlay ? resolveDevice(app->config().playDevice, false) : nullptr);
        app->bindRecord(app->wantsToRecord() ? resolveDevice(app->config().recordDevice, true) : nullptr);

        std::vector<std::shared_ptr<ProcessObject>> processes{app->mainProcess()};
        for (const auto& [suffix, helper] : app->helpers())
            processes.push_back(helper);
        for (const auto& p : processes) {
            const bool plays = p == playing && app->playDevice() != 0;
            const bool records = p == app->mainProcess() && app->recordDevice() != 0;
            std::vector<AudioObjectPropertySelector> changed;
            if (p->setRunningOutput(plays))
                changed.push_back(kAudioProcessPropertyIsRunningOutput);
            if (p->setRunningInput(records))
                changed.push_back(kAudioProcessPropertyIsRunningInput);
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
    host_.notify(process.id(), addresses);
}

void ProcessModel::updateTaps() {
    {
        std::lock_guard data(dataMutex_);
        const auto all = liveProcesses();
        for (auto& [id, tap] : taps_) {
            std::vector<std::shared_ptr<ProcessObject>> sources;
            for (const auto& p : all)
                if (tap->selects(p->id()))
                    sources.push_back(p);
            tap->setSources(std::move(sources));
        }
    }
    ioStateChanged();
}

void ProcessModel::ioStateChanged() {
    std::lock_guard data(dataMutex_);
    for (const auto& p : liveProcesses()) {
        bool muted = false;
        for (const auto& [tapID, tap] : taps_) {
            if (!tap->mutesWhenTapped() || !tap->captures(p->id()))
                continue;
            for (const auto& [aggregateID, aggregate] : aggregates_)
                if (aggregate->usesTap(tapID) && aggregate->isRunning())
                    muted = true;
        }
        p->setMuted(muted);
    }
}

void ProcessModel::followMainSubdevice(AudioObjectID device) {
    std::vector<std::shared_ptr<AggregateDevice>> aggregates;
    {
        std::lock_guard data(dataMutex_);
        for (const auto& [id, a] : aggregates_)
            aggregates.push_back(a);
    }
    for (const auto& a : aggregates) {
        if (a->config().mainSubdevice.empty())
            continue;
        if (host_.deviceID(a->config().mainSubdevice) != device)
            continue;
        if (auto main = host_.ioDevice(device))
            setAggregateRate(a->id(), main->nominalRate());
    }
}

void ProcessModel::propertiesChanged(AudioObjectID object,
                                     const std::vector<AudioObjectPropertyAddress>& addresses) {
    const bool relevant = std::any_of(addresses.begin(), addresses.end(), [](const auto& a) {
        switch (a.mSelector) {
        case kAudioHardwarePropertyDevices:
        case kAudioHardwarePropertyDefaultInputDevice:
        case kAudioHardwarePropertyDefaultOutputDevice:
        case kAudioDevicePropertyDeviceIsAlive:
        case kAudioDevicePropertyNominalSampleRate:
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
    const bool rateChanged = std::any_of(addresses.begin(), addresses.end(), [](const auto& a) {
        return a.mSelector == kAudioDevicePropertyNominalSampleRate;
    });
    if (rateChanged)
        followMainSubdevice(object);
}

std::size_t ProcessModel::appIOProcCount() const {
    std::lock_guard control(controlMutex_);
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
    if (!app || app->isRunning() || stopped_)
        return false;
    const auto& config = app->config();
    app->setMainProcess(makeProcess(config.bundleID, config.playProcess.empty() ? app->signal() : nullptr));
    for (const auto& suffix : config.helpers)
        app->helpers()[suffix] = makeProcess(config.helperBundleID(suffix),
                                             config.playProcess == suffix ? app->signal() : nullptr);
    settle(true);
    return true;
}

bool ProcessModel::quitApp(const std::string& bundleID) {
    std::lock_guard control(controlMutex_);
    App* app = find(bundleID);
    if (!app || !app->isRunning())
        return false;
    app->bindPlay(nullptr);
    app->bindRecord(nullptr);
    for (auto& [suffix, helper] : app->helpers())
        removeProcess(helper);
    app->helpers().clear();
    removeProcess(app->mainProcess());
    app->setMainProcess(nullptr);
    settle(true);
    return true;
}

bool ProcessModel::startHelper(const std::string& bundleID, const std::string& suffix) {
    std::lock_guard control(controlMutex_);
    App* app = find(bundleID);
    if (!app || !app->isRunning() || suffix.empty() || app->helpers().count(suffix))
        return false;
    app->helpers()[suffix] = makeProcess(app->config().helperBundleID(suffix),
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
    if (app->config().playProcess == suffix)
        app->bindPlay(nullptr);
    app->helpers().erase(it);
    removeProcess(helper);
    settle(true);
    return true;
}

bool ProcessModel::setPlaying(const std::string& bundleID, bool playing) {
    std::lock_guard control(controlMutex_);
    App* app = find(bundleID);
    if (!app || !app->signal() || app->wantsToPlay() == playing)
        return false;
    app->setPlaying(playing);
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
    std::lock_guard data(dataMutex_);
    return self_ ? self_->id() : kAudioObjectUnknown;
}

bool ProcessModel::isMuted(const std::string& bundleID) const {
    std::lock_guard control(controlMutex_);
    const App* app = find(bundleID);
    const auto p = app ? app->playingProcess() : nullptr;
    return p && p->isMuted();
}

std::optional<Level> ProcessModel::heardLevel(const std::string& bundleID) {
    std::lock_guard control(controlMutex_);
    App* app = find(bundleID);
    return app ? app->heardLevel() : std::nullopt;
}

uint64_t ProcessModel::framesHeard(const std::string& bundleID) const {
    std::lock_guard control(controlMutex_);
    const App* app = find(bundleID);
    return app ? app->framesHeard() : 0;
}

bool ProcessModel::setAggregateRate(AudioObjectID aggregate, double rate) {
    std::shared_ptr<AggregateDevice> device;
    {
        std::lock_guard data(dataMutex_);
        auto it = aggregates_.find(aggregate);
        if (it == aggregates_.end())
            return false;
        device = it->second;
    }
    if (!(rate > 0) || device->nominalRate() == rate)
        return false;
    device->setNominalRate(rate);
    host_.notify(aggregate, {globalAddress(kAudioDevicePropertyNominalSampleRate)});
    return true;
}

std::size_t ProcessModel::tapCount() const {
    std::lock_guard data(dataMutex_);
    return taps_.size();
}

std::size_t ProcessModel::aggregateCount() const {
    std::lock_guard data(dataMutex_);
    return aggregates_.size();
}

std::vector<AudioObjectID> ProcessModel::aggregateIDs() const {
    std::lock_guard data(dataMutex_);
    std::vector<AudioObjectID> ids;
    for (const auto& [id, a] : aggregates_)
        ids.push_back(id);
    return ids;
}

void ProcessModel::setOperatingSystemVersion(NSOperatingSystemVersion version) {
    foundation::setOperatingSystemVersion(version);
}

// ---------------------------------------------------------------------------------------------------
// Taps and aggregate devices

OSStatus ProcessModel::createProcessTap(const CATapDescription& description, AudioObjectID* outTapID) {
    std::lock_guard control(controlMutex_);
    if (stopped_)
        return kAudioHardwareNotRunningError;
    if (!permissions_->systemAudioRecordingAllowed())
        return kAudioDevicePermissionsError;
    if (description.muteBehavior() != CATapUnmuted && description.muteBehavior() != CATapMutedWhenTapped)
        return kAudioHardwareIllegalOperationError;
    const std::string uid = description.UUIDString();
    {
        std::lock_guard data(dataMutex_);
        for (const auto& [id, tap] : taps_)
            if (sameUID(tap->uid(), uid))
                return kAudioHardwareIllegalOperationError;
        if (description.isMixdown()) {
            const auto all = liveProcesses();
            for (AudioObjectID p : description.processes())
                if (std::none_of(all.begin(), all.end(), [&](const auto& l) { return l->id() == p; }))
                    return kAudioHardwareBadObjectError;
        }
    }
    // A tap delivers at the rate of the device the Mac plays through.
    const AudioObjectID output = host_.defaultDevice(false);
    const auto device = output ? host_.ioDevice(output) : nullptr;
    auto tap = std::make_shared<TapObject>(host_.newObjectID(), description,
                                           device ? device->nominalRate() : 48000.0);
    host_.addObject(tap);
    {
        std::lock_guard data(dataMutex_);
        taps_[tap->id()] = tap;
    }
    updateTaps();
    *outTapID = tap->id();
    return kAudioHardwareNoError;
}

OSStatus ProcessModel::destroyProcessTap(AudioObjectID id) {
    std::lock_guard control(controlMutex_);
    std::shared_ptr<TapObject> tap;
    {
        std::lock_guard data(dataMutex_);
        auto it = taps_.find(id);
        if (it == taps_.end())
            return kAudioHardwareBadObjectError;
        tap = it->second;
        taps_.erase(it);
    }
    tap->markDestroyed();
    host_.removeObject(id);
    ioStateChanged();
    return kAudioHardwareNoError;
}

OSStatus ProcessModel::createAggregateDevice(CFDictionaryRef description, AudioObjectID* outDeviceID) {
    std::lock_guard control(controlMutex_);
    if (stopped_)
        return kAudioHardwareNotRunningError;
    if (CFGetTypeID(description) != CFDictionaryGetTypeID())
        return kAudioHardwareIllegalOperationError;
    AggregateConfig config;
    config.uid = stringValue(description, kAudioAggregateDeviceUIDKey).value_or("");
    config.name = stringValue(description, kAudioAggregateDeviceNameKey).value_or(config.uid);
    config.isPrivate = boolValue(description, kAudioAggregateDeviceIsPrivateKey);
    config.isStacked = boolValue(description, kAudioAggregateDeviceIsStackedKey);
    config.tapAutoStart = boolValue(description, kAudioAggregateDeviceTapAutoStartKey);
    config.mainSubdevice = stringValue(description, kAudioAggregateDeviceMainSubDeviceKey).value_or("");
    for (CFDictionaryRef sub : dictionaries(description, kAudioAggregateDeviceSubDeviceListKey))
        if (auto uid = stringValue(sub, kAudioSubDeviceUIDKey))
            config.subdevices.push_back(*uid);
    if (config.mainSubdevice.empty() && !config.subdevices.empty())
        config.mainSubdevice = config.subdevices.front();
    if (config.uid.empty() || host_.deviceID(config.uid) != 0)
        return kAudioHardwareIllegalOperationError;
    {
        std::lock_guard data(dataMutex_);
        for (const auto& [id, a] : aggregates_)
            if (a->config().uid == config.uid)
                return kAudioHardwareIllegalOperationError;
        for (CFDictionaryRef entry : dictionaries(description, kAudioAggregateDeviceTapListKey)) {
            const auto uid = stringValue(entry, kAudioSubTapUIDKey).value_or("");
            auto it = std::find_if(taps_.begin(), taps_.end(),
                                   [&](const auto& t) { return sameUID(t.second->uid(), uid); });
            if (it == taps_.end())
                return kAudioHardwareBadObjectError;
            config.taps.push_back(it->second);
        }
    }
    // The aggregate runs on its main subdevice's clock; without one, at its tap's rate.
    const AudioObjectID main = config.mainSubdevice.empty() ? 0 : host_.deviceID(config.mainSubdevice);
    if (auto device = main ? host_.ioDevice(main) : nullptr) {
        config.sampleRate = device->nominalRate();
        config.driftPpm = device->driftPpm();
        config.bufferFrames = device->bufferFrames();
        if (!device->layout().output.empty())
            config.outputStreams = device->layout().output;
    } else if (!config.taps.empty()) {
        config.sampleRate = config.taps.front()->format().mSampleRate;
    }
    const bool isPrivate = config.isPrivate;
    auto aggregate = std::make_shared<AggregateDevice>(host_.newObjectID(), std::move(config));
    {
        std::lock_guard data(dataMutex_);
        aggregates_[aggregate->id()] = aggregate;
    }
    // A private aggregate belongs to the client that made it: the device list does not show it.
    if (isPrivate)
        host_.addObject(aggregate);
    else
        host_.publishDevice(aggregate);
    *outDeviceID = aggregate->id();
    return kAudioHardwareNoError;
}

OSStatus ProcessModel::destroyAggregateDevice(AudioObjectID id) {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard data(dataMutex_);
        if (aggregates_.erase(id) == 0)
            return kAudioHardwareBadObjectError;
    }
    host_.removeObject(id); // stops its I/O
    ioStateChanged();
    return kAudioHardwareNoError;
}

// ---------------------------------------------------------------------------------------------------
// Workspace

std::vector<NSRunningApplication> ProcessModel::runningApplications() const {
    std::vector<NSRunningApplication> list;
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
    if (!app || !app->config().installed)
        return std::nullopt;
    return app->config().installPath();
}

std::string ProcessModel::iconPath(const std::string& applicationPath) const {
    std::lock_guard control(controlMutex_);
    for (const auto& app : apps_)
        if (app->config().installed && app->config().installPath() == applicationPath)
            return app->config().icon;
    return "";
}

bool ProcessModel::openURL(const std::string& url) {
    std::lock_guard data(dataMutex_);
    openedURLs_.push_back(url);
    return true;
}

std::vector<std::string> ProcessModel::openedURLs() const {
    std::lock_guard data(dataMutex_);
    return openedURLs_;
}

} // namespace host
