#include "Host.h"

#include "PlugInServer.h"
#include "ProcessModel.h"
#include "SystemObject.h"
#include "SystemServices.h"
#include "VirtualClock.h"

#include <CoreAudio/HostTime.h>
#include <mach/UptimeClock.h>

#include <algorithm>
#include <limits>

namespace host {
namespace {

std::mutex currentMutex;
std::shared_ptr<Host> currentHost; // guarded by currentMutex

using Call = Faults::Call;

} // namespace

// ---------------------------------------------------------------------------------------------------
// Life cycle

Host::Host()
    : objects_(std::make_shared<AudioObjects>())
    , hardware_(*objects_) {}

Host::~Host() {
    shutdown();
}

std::shared_ptr<Host> Host::start(const World& world) {
    stop();
    machtime::setTimebase(world.hostTimebase.numer, world.hostTimebase.denom);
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
    machtime::setTimebase(machtime::defaultTimebase.numer, machtime::defaultTimebase.denom);
}

std::shared_ptr<Host> Host::current() {
    std::lock_guard lock(currentMutex);
    return currentHost;
}

void Host::build(const World& world) {
    const SystemDirectory& directory = *this;
    objects_->addObject(std::make_shared<SystemObject>(*objects_, directory));
    hardware_.build(world.devices);
    objects_->chooseDefaults(world.defaultInput, world.defaultOutput);
    // Plug-in devices come after the hardware, before the apps that may use them.
    plugIns_ = std::make_unique<PlugInServer>(*objects_, world.root);
    plugIns_->start();
    processes_ = std::make_shared<ProcessModel>(*objects_, world);
    std::weak_ptr<ProcessModel> weak = processes_;
    objects_->setObserver(
        [weak](AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses) {
            if (auto processes = weak.lock())
                processes->propertiesChanged(object, addresses);
        });
    processes_->start();
    system_ = std::make_unique<SystemServices>(world.root, world.permissions.administratorPrompt,
                                               [this] { restartAudioServer(); });
    system_->start();
}

void Host::shutdown() {
    bool wasVirtual = false;
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        wasVirtual = virtualTime_;
    }
    const std::vector<std::shared_ptr<HalObject>> objects = objects_->allObjects();
    if (system_)
        system_->stop(); // no restart request may reach a server that is going away
    if (processes_)
        processes_->shutdown(); // the apps' procedures end before the devices stop
    objects_->listeners().shutdown();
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

std::shared_ptr<ProcessObject> Host::clientProcess() const {
    return processes_ ? processes_->selfProcess() : nullptr;
}

std::vector<AudioObjectID> Host::processObjectIDs() const {
    return processes_ ? processes_->processObjectIDs() : std::vector<AudioObjectID>{};
}

AudioObjectID Host::processObjectForPID(pid_t pid) const {
    return processes_ ? processes_->processObjectForPID(pid) : AudioObjectID{0};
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
    objects_->listeners().add(id, address, queue, std::move(block));
    return kAudioHardwareNoError;
}

OSStatus Host::removePropertyListener(AudioObjectID id, const AudioObjectPropertyAddress& address,
                                      dispatch_queue_t queue, AudioObjectPropertyListenerBlock block) {
    if (auto status = faults_.take(Call::RemovePropertyListener, id, address.mSelector))
        return *status;
    if (!object(id))
        return kAudioHardwareBadObjectError;
    return objects_->listeners().remove(id, address, queue, block) ? kAudioHardwareNoError
                                                                   : kAudioHardwareIllegalOperationError;
}

OSStatus Host::createIOProcID(AudioObjectID id, AudioDeviceIOProc proc, void* clientData,
                              AudioDeviceIOProcID* outID) {
    if (auto status = faults_.take(Call::CreateIOProcID, id))
        return *status;
    auto device = ioDevice(id);
    if (!device)
        return object(id) ? kAudioHardwareBadDeviceError : kAudioHardwareBadObjectError;
    return device->createIOProc(proc, clientData, outID, clientProcess());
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
    return hardware_.device(uid);
}

bool Host::unplug(const std::string& uid) {
    return hardware_.unplug(uid);
}

bool Host::replug(const std::string& uid) {
    return hardware_.replug(uid);
}

bool Host::setNominalRate(const std::string& uid, double rate) {
    return hardware_.setNominalRate(uid, rate);
}

bool Host::setDriftPpm(const std::string& uid, double ppm) {
    return hardware_.setDriftPpm(uid, ppm);
}

bool Host::setDefault(bool input, const std::string& uid) {
    const AudioObjectID id = deviceID(uid);
    return id != 0 && objects_->setDefaultDeviceID(input, id) == kAudioHardwareNoError;
}

bool Host::setDefaultInput(const std::string& uid) {
    return setDefault(true, uid);
}
bool Host::setDefaultOutput(const std::string& uid) {
    return setDefault(false, uid);
}

bool Host::setUIDReadable(const std::string& uid, bool readable) {
    return hardware_.setUIDReadable(uid, readable);
}

bool Host::setNameReadable(const std::string& uid, bool readable) {
    return hardware_.setNameReadable(uid, readable);
}

std::optional<Level> Host::outputLevel(const std::string& uid) {
    return hardware_.outputLevel(uid);
}

bool Host::delayNextCycle(const std::string& uid, uint64_t nanos) {
    return hardware_.delayNextCycle(uid, nanos);
}

bool Host::skipCycles(const std::string& uid, UInt32 count) {
    return hardware_.skipCycles(uid, count);
}

bool Host::jumpSampleTime(const std::string& uid, int64_t frames) {
    return hardware_.jumpSampleTime(uid, frames);
}

bool Host::setBufferFrames(const std::string& uid, UInt32 frames) {
    return hardware_.setBufferFrames(uid, frames);
}

std::size_t Host::ioProcCount() const {
    std::size_t n = 0;
    for (const auto& d : objects_->allIODevices())
        n += d->ioProcCount();
    return processes_ ? n - processes_->appIOProcCount() : n;
}

std::size_t Host::runningIOProcCount() const {
    std::size_t n = 0;
    for (const auto& d : objects_->allIODevices())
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
    for (const auto& d : objects_->allIODevices())
        if (d->isRunning())
            return false;
    std::lock_guard lock(mutex_);
    if (stopped_)
        return false;
    virtualTime_ = true;
    VirtualClock::activate(startNanos);
    hardware_.restartFaultSchedules();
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
    // Cycles are due in host ticks; the virtual clock counts nanoseconds.
    uint64_t seen = objects_->generation();
    std::vector<std::shared_ptr<IODevice>> devices = objects_->allIODevices();
    for (;;) {
        IODevice* next = nullptr;
        uint64_t at = std::numeric_limits<uint64_t>::max();
        for (const auto& d : devices) {
            if (!d->isRunning())
                continue;
            const uint64_t t = d->nextCycleHostTime();
            if (machtime::ticksToNanosUp(t) > target)
                continue;
            if (t < at || (t == at && next && d->id() < next->id())) {
                at = t;
                next = d.get();
            }
        }
        if (next == nullptr)
            break;
        VirtualClock::advanceTo(machtime::ticksToNanosUp(at));
        next->runCycle();
        // A cycle may start devices that were not in the list (a procedure starting another device).
        if (objects_->generation() != seen) {
            seen = objects_->generation();
            devices = objects_->allIODevices();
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
