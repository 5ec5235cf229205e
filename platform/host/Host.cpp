#include "Host.h"

#include "PlugInServer.h"
#include "ProcessModel.h"
#include "SystemObject.h"
#include "SystemServices.h"
#include "VirtualClock.h"

#include <CoreAudio/HostTime.h>

#include <algorithm>
#include <limits>

namespace host {
namespace {

std::mutex currentMutex;
std::shared_ptr<Host> currentHost; // guarded by currentMutex

using Call = Faults::Call;

const AudioObjectPropertyAddress devicesAddress{
    kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};

AudioObjectPropertyAddress defaultAddress(bool input) {
    return {input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice,
            kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Life cycle

Host::Host() = default;

Host::~Host() {
    shutdown();
}

std::shared_ptr<Host> Host::start(const World& world) {
    stop();
    std::shared_ptr<Host> host(new Host);
    host->build(world);
    {
        std::lock_guard lock(currentMutex);
        currentHost = host;
    }
    coreaudio::installAudioServer(host);
    return host;
}

void Host::stop() {
    std::shared_ptr<Host> host;
    {
        std::lock_guard lock(currentMutex);
        host = std::move(currentHost);
    }
    if (!host)
        return;
    coreaudio::installAudioServer(nullptr);
    host->shutdown();
}

std::shared_ptr<Host> Host::current() {
    std::lock_guard lock(currentMutex);
    return currentHost;
}

void Host::build(const World& world) {
    addObject(std::make_shared<SystemObject>(*this));
    for (const DeviceConfig& config : world.devices) {
        auto device = makeDevice(config);
        std::lock_guard lock(mutex_);
        hardware_[config.uid] = device;
        objects_[device->id()] = device;
        if (config.plugged)
            published_.push_back(device->id());
        else
            device->unplug();
    }
    auto pick = [this](const std::string& uid, bool input) {
        const AudioObjectID id = uid.empty() ? 0 : deviceID(uid);
        if (id != 0 && ioDevice(id)->layout().channels(input) > 0)
            return id;
        for (AudioObjectID d : deviceIDs())
            if (ioDevice(d)->layout().channels(input) > 0)
                return d;
        return AudioObjectID{0};
    };
    const AudioObjectID in = pick(world.defaultInput, true);
    const AudioObjectID out = pick(world.defaultOutput, false);
    {
        std::lock_guard lock(mutex_);
        defaultInput_ = in;
        defaultOutput_ = out;
    }
    // Plug-in devices come after the hardware, before the apps that may use them.
    plugIns_ = std::make_unique<PlugInServer>(*this, world.root);
    plugIns_->start();
    processes_ = std::make_shared<ProcessModel>(*this, world);
    processes_->start();
    system_ = std::make_unique<SystemServices>(world.root, world.permissions.administratorPrompt,
                                               [this] { restartAudioServer(); });
    system_->start();
}

void Host::shutdown() {
    std::vector<std::shared_ptr<HalObject>> objects;
    bool wasVirtual = false;
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        for (auto& [id, object] : objects_)
            objects.push_back(object);
        wasVirtual = virtualTime_;
    }
    if (system_)
        system_->stop(); // no restart request may reach a server that is going away
    if (processes_)
        processes_->shutdown(); // the apps' procedures end before the devices stop
    listeners_.shutdown();
    if (plugIns_)
        plugIns_->stop(); // their clients end, their devices detach, the libraries unload
    for (auto& object : objects) {
        if (auto io = std::dynamic_pointer_cast<IODevice>(object))
            io->haltIO();
        if (auto hw = std::dynamic_pointer_cast<HardwareDevice>(object))
            hw->closeRecording();
    }
    faults_.clear();
    if (wasVirtual)
        VirtualClock::deactivate();
}

std::shared_ptr<HardwareDevice> Host::makeDevice(const DeviceConfig& config) {
    std::weak_ptr<Host> weak = weak_from_this();
    auto notifier = [weak](AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses) {
        if (auto host = weak.lock())
            host->notify(object, addresses);
    };
    return std::make_shared<HardwareDevice>(newObjectID(), config, notifier);
}

// ---------------------------------------------------------------------------------------------------
// The object model

AudioObjectID Host::newObjectID() {
    std::lock_guard lock(mutex_);
    return nextID_++;
}

void Host::addObject(std::shared_ptr<HalObject> object) {
    std::lock_guard lock(mutex_);
    objects_[object->id()] = std::move(object);
    ++generation_;
}

void Host::publishDevice(std::shared_ptr<IODevice> device) {
    const AudioObjectID id = device->id();
    {
        std::lock_guard lock(mutex_);
        objects_[id] = std::move(device);
        ++generation_;
        if (std::find(published_.begin(), published_.end(), id) == published_.end())
            published_.push_back(id);
    }
    notify(kAudioObjectSystemObject, {devicesAddress});
}

void Host::withdrawDevice(AudioObjectID id) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(published_.begin(), published_.end(), id);
        if (it == published_.end())
            return;
        published_.erase(it);
    }
    notify(kAudioObjectSystemObject, {devicesAddress});
    moveDefaultsAwayFrom(id);
}

void Host::removeObject(AudioObjectID id) {
    withdrawDevice(id);
    std::shared_ptr<HalObject> removed;
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(id);
        if (it == objects_.end())
            return;
        removed = std::move(it->second);
        objects_.erase(it);
        ++generation_;
    }
    if (auto io = std::dynamic_pointer_cast<IODevice>(removed))
        io->haltIO();
}

std::shared_ptr<HalObject> Host::object(AudioObjectID id) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second;
}

std::shared_ptr<IODevice> Host::ioDevice(AudioObjectID id) const {
    return std::dynamic_pointer_cast<IODevice>(object(id));
}

std::vector<AudioObjectID> Host::deviceIDs() const {
    std::lock_guard lock(mutex_);
    return published_;
}

AudioObjectID Host::deviceID(const std::string& uid) const {
    std::unique_lock lock(mutex_);
    auto it = hardware_.find(uid);
    if (it == hardware_.end()) {
        lock.unlock();
        return plugIns_ ? plugIns_->deviceID(uid) : 0;
    }
    const AudioObjectID id = it->second->id();
    return std::find(published_.begin(), published_.end(), id) != published_.end() ? id : 0;
}

AudioObjectID Host::defaultDevice(bool input) const {
    std::lock_guard lock(mutex_);
    return input ? defaultInput_ : defaultOutput_;
}

OSStatus Host::setDefaultDeviceID(bool input, AudioObjectID id) {
    auto device = ioDevice(id);
    {
        std::lock_guard lock(mutex_);
        if (std::find(published_.begin(), published_.end(), id) == published_.end())
            return kAudioHardwareBadObjectError;
    }
    if (!device || device->layout().channels(input) == 0)
        return kAudioHardwareIllegalOperationError;
    {
        std::lock_guard lock(mutex_);
        AudioObjectID& current = input ? defaultInput_ : defaultOutput_;
        if (current == id)
            return kAudioHardwareNoError;
        current = id;
    }
    notify(kAudioObjectSystemObject, {defaultAddress(input)});
    return kAudioHardwareNoError;
}

void Host::moveDefaultsAwayFrom(AudioObjectID id) {
    for (bool input : {true, false}) {
        AudioObjectID replacement = 0;
        for (AudioObjectID d : deviceIDs()) {
            auto device = ioDevice(d);
            if (device && device->layout().channels(input) > 0) {
                replacement = d;
                break;
            }
        }
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            AudioObjectID& current = input ? defaultInput_ : defaultOutput_;
            if (current == id) {
                current = replacement;
                changed = true;
            }
        }
        if (changed)
            notify(kAudioObjectSystemObject, {defaultAddress(input)});
    }
}

void Host::notify(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses) {
    listeners_.notify(object, addresses);
    if (processes_)
        processes_->propertiesChanged(object, addresses);
}

std::vector<std::shared_ptr<IODevice>> Host::allIODevices() const {
    std::vector<std::shared_ptr<IODevice>> devices;
    std::lock_guard lock(mutex_);
    for (const auto& [id, object] : objects_)
        if (auto io = std::dynamic_pointer_cast<IODevice>(object))
            devices.push_back(std::move(io));
    for (const auto& [uid, hw] : hardware_) // unplugged objects that were replaced still hold procedures
        if (objects_.find(hw->id()) == objects_.end())
            devices.push_back(hw);
    return devices;
}

// ---------------------------------------------------------------------------------------------------
// HAL calls

Boolean Host::hasProperty(AudioObjectID id, const AudioObjectPropertyAddress& address) {
    if (faults_.take(Call::HasProperty, id, address.mSelector))
        return false;
    auto o = object(id);
    return o && o->hasProperty(address);
}

OSStatus Host::isPropertySettable(AudioObjectID id, const AudioObjectPropertyAddress& address,
                                  Boolean* outIsSettable) {
    if (auto status = faults_.take(Call::IsPropertySettable, id, address.mSelector))
        return *status;
    auto o = object(id);
    if (!o)
        return kAudioHardwareBadObjectError;
    bool settable = false;
    const OSStatus status = o->isPropertySettable(address, settable);
    if (status == kAudioHardwareNoError)
        *outIsSettable = settable;
    return status;
}

OSStatus Host::getPropertyDataSize(AudioObjectID id, const AudioObjectPropertyAddress& address,
                                   UInt32 qualifierSize, const void* qualifier, UInt32* outSize) {
    if (auto status = faults_.take(Call::GetPropertyDataSize, id, address.mSelector))
        return *status;
    auto o = object(id);
    if (!o)
        return kAudioHardwareBadObjectError;
    return o->getPropertyDataSize(address, {qualifierSize, qualifier}, *outSize);
}

OSStatus Host::getPropertyData(AudioObjectID id, const AudioObjectPropertyAddress& address,
                               UInt32 qualifierSize, const void* qualifier, UInt32* ioSize, void* outData) {
    if (auto status = faults_.take(Call::GetPropertyData, id, address.mSelector))
        return *status;
    auto o = object(id);
    if (!o)
        return kAudioHardwareBadObjectError;
    return o->getPropertyData(address, {qualifierSize, qualifier}, *ioSize, outData);
}

OSStatus Host::setPropertyData(AudioObjectID id, const AudioObjectPropertyAddress& address,
                               UInt32 qualifierSize, const void* qualifier, UInt32 size, const void* data) {
    if (auto status = faults_.take(Call::SetPropertyData, id, address.mSelector))
        return *status;
    auto o = object(id);
    if (!o)
        return kAudioHardwareBadObjectError;
    return o->setProperty(address, {qualifierSize, qualifier}, data, size);
}

OSStatus Host::addPropertyListener(AudioObjectID id, const AudioObjectPropertyAddress& address,
                                   dispatch_queue_t queue, AudioObjectPropertyListenerBlock block) {
    if (auto status = faults_.take(Call::AddPropertyListener, id, address.mSelector))
        return *status;
    if (!object(id))
        return kAudioHardwareBadObjectError;
    listeners_.add(id, address, queue, std::move(block));
    return kAudioHardwareNoError;
}

OSStatus Host::removePropertyListener(AudioObjectID id, const AudioObjectPropertyAddress& address,
                                      dispatch_queue_t queue, AudioObjectPropertyListenerBlock block) {
    if (auto status = faults_.take(Call::RemovePropertyListener, id, address.mSelector))
        return *status;
    if (!object(id))
        return kAudioHardwareBadObjectError;
    return listeners_.remove(id, address, queue, block) ? kAudioHardwareNoError
                                                        : kAudioHardwareIllegalOperationError;
}

OSStatus Host::createIOProcID(AudioObjectID id, AudioDeviceIOProc proc, void* clientData,
                              AudioDeviceIOProcID* outID) {
    if (auto status = faults_.take(Call::CreateIOProcID, id))
        return *status;
    auto device = ioDevice(id);
    if (!device)
        return object(id) ? kAudioHardwareBadDeviceError : kAudioHardwareBadObjectError;
    return device->createIOProc(proc, clientData, outID);
}

OSStatus Host::destroyIOProcID(AudioObjectID id, AudioDeviceIOProcID proc) {
    if (auto status = faults_.take(Call::DestroyIOProcID, id))
        return *status;
    auto device = ioDevice(id);
    if (!device)
        return object(id) ? kAudioHardwareBadDeviceError : kAudioHardwareBadObjectError;
    const OSStatus status = device->destroyIOProc(proc);
    if (processes_)
        processes_->ioStateChanged();
    return status;
}

OSStatus Host::startDevice(AudioObjectID id, AudioDeviceIOProcID proc) {
    if (auto status = faults_.take(Call::DeviceStart, id))
        return *status;
    auto device = ioDevice(id);
    if (!device)
        return object(id) ? kAudioHardwareBadDeviceError : kAudioHardwareBadObjectError;
    const OSStatus status = device->startIO(proc);
    if (processes_)
        processes_->ioStateChanged();
    return status;
}

OSStatus Host::stopDevice(AudioObjectID id, AudioDeviceIOProcID proc) {
    if (auto status = faults_.take(Call::DeviceStop, id))
        return *status;
    auto device = ioDevice(id);
    if (!device)
        return object(id) ? kAudioHardwareBadDeviceError : kAudioHardwareBadObjectError;
    const OSStatus status = device->stopIO(proc);
    if (processes_)
        processes_->ioStateChanged();
    return status;
}

// ---------------------------------------------------------------------------------------------------
// Controls

std::shared_ptr<HardwareDevice> Host::device(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    auto it = hardware_.find(uid);
    return it == hardware_.end() ? nullptr : it->second;
}

bool Host::unplug(const std::string& uid) {
    auto d = device(uid);
    if (!d || !d->isAlive())
        return false;
    d->unplug();
    withdrawDevice(d->id());
    return true;
}

bool Host::replug(const std::string& uid) {
    auto old = device(uid);
    if (!old || old->isAlive())
        return false;
    DeviceConfig config = old->config();
    config.sampleRate = old->nominalRate();
    config.driftPpm = old->driftPpm();
    config.recordPath.clear(); // the recording goes on in the same file
    auto fresh = makeDevice(config);
    fresh->adoptRecording(old->releaseRecording());
    {
        std::lock_guard lock(mutex_);
        hardware_[uid] = fresh;
        ++generation_;
        // The dead object stays addressable: its ID answers "not alive" until the host stops.
    }
    publishDevice(fresh);
    for (bool input : {true, false})
        if (defaultDevice(input) == 0 && fresh->layout().channels(input) > 0)
            setDefaultDeviceID(input, fresh->id());
    return true;
}

bool Host::setNominalRate(const std::string& uid, double rate) {
    auto d = device(uid);
    if (!d || !(rate > 0))
        return false;
    d->changeNominalRate(rate);
    return true;
}

bool Host::setDriftPpm(const std::string& uid, double ppm) {
    auto d = device(uid);
    if (!d || !(ppm > -1e6))
        return false;
    d->changeDriftPpm(ppm);
    return true;
}

bool Host::setDefault(bool input, const std::string& uid) {
    const AudioObjectID id = deviceID(uid);
    return id != 0 && setDefaultDeviceID(input, id) == kAudioHardwareNoError;
}

bool Host::setDefaultInput(const std::string& uid) {
    return setDefault(true, uid);
}
bool Host::setDefaultOutput(const std::string& uid) {
    return setDefault(false, uid);
}

bool Host::setUIDReadable(const std::string& uid, bool readable) {
    auto d = device(uid);
    if (d)
        d->setUIDReadable(readable);
    return d != nullptr;
}

bool Host::setNameReadable(const std::string& uid, bool readable) {
    auto d = device(uid);
    if (d)
        d->setNameReadable(readable);
    return d != nullptr;
}

std::optional<Level> Host::outputLevel(const std::string& uid) {
    auto d = device(uid);
    if (!d)
        return std::nullopt;
    return d->takeOutputLevel();
}

std::size_t Host::ioProcCount() const {
    std::size_t n = 0;
    for (const auto& d : allIODevices())
        n += d->ioProcCount();
    return processes_ ? n - processes_->appIOProcCount() : n;
}

std::size_t Host::runningIOProcCount() const {
    std::size_t n = 0;
    for (const auto& d : allIODevices())
        n += d->runningIOProcCount();
    return processes_ ? n - processes_->appRunningIOProcCount() : n;
}

// ---------------------------------------------------------------------------------------------------
// Simulated time

bool Host::useVirtualTime(uint64_t startNanos) {
    // The apps' own I/O pauses while the clock changes; only the client's running devices refuse.
    processes_->suspendIO();
    struct Resume {
        ProcessModel& p;
        ~Resume() { p.resumeIO(); }
    } resume{*processes_};
    for (const auto& d : allIODevices())
        if (d->isRunning())
            return false;
    std::lock_guard lock(mutex_);
    if (stopped_)
        return false;
    virtualTime_ = true;
    VirtualClock::activate(startNanos);
    return true;
}

bool Host::isVirtualTime() const {
    std::lock_guard lock(mutex_);
    return virtualTime_;
}

uint64_t Host::now() const {
    return AudioGetCurrentHostTime();
}

void Host::advance(uint64_t nanos) {
    advanceTo(VirtualClock::now() + nanos);
}

void Host::advanceTo(uint64_t target) {
    if (!isVirtualTime())
        return;
    uint64_t seen = generation_.load();
    std::vector<std::shared_ptr<IODevice>> devices = allIODevices();
    for (;;) {
        IODevice* next = nullptr;
        uint64_t at = std::numeric_limits<uint64_t>::max();
        for (const auto& d : devices) {
            if (!d->isRunning())
                continue;
            const uint64_t t = d->nextCycleHostTime();
            if (t <= target && (t < at || (t == at && next && d->id() < next->id()))) {
                at = t;
                next = d.get();
            }
        }
        if (next == nullptr)
            break;
        VirtualClock::advanceTo(at);
        next->runCycle();
        // A cycle may start devices that were not in the list (a procedure starting another device).
        if (generation_.load() != seen) {
            seen = generation_.load();
            devices = allIODevices();
        }
    }
    VirtualClock::advanceTo(target);
}

// ---------------------------------------------------------------------------------------------------
// Process taps and aggregate devices

OSStatus Host::createProcessTap(const CATapDescription& description, AudioObjectID* outTapID) {
    if (auto status = faults_.take(Call::CreateProcessTap))
        return *status;
    return processes_->createProcessTap(description, outTapID);
}

OSStatus Host::destroyProcessTap(AudioObjectID tap) {
    if (auto status = faults_.take(Call::DestroyProcessTap, tap))
        return *status;
    return processes_->destroyProcessTap(tap);
}

OSStatus Host::createAggregateDevice(CFDictionaryRef description, AudioObjectID* outDeviceID) {
    if (auto status = faults_.take(Call::CreateAggregateDevice))
        return *status;
    return processes_->createAggregateDevice(description, outDeviceID);
}

OSStatus Host::destroyAggregateDevice(AudioObjectID device) {
    if (auto status = faults_.take(Call::DestroyAggregateDevice, device))
        return *status;
    return processes_->destroyAggregateDevice(device);
}

// ---------------------------------------------------------------------------------------------------
// Plug-ins

AudioObjectID Host::plugInID(const std::string& bundleID) const {
    return plugIns_ ? plugIns_->plugInID(bundleID) : 0;
}

std::size_t Host::restartAudioServer() {
    return plugIns_ ? plugIns_->restart() : 0;
}

void Host::setPlugInStorageWritesFail(bool fail) {
    if (plugIns_)
        plugIns_->setStorageWritesFail(fail);
}

} // namespace host
