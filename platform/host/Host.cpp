/*
 * Runs one simulated audio host. start builds a Host from a World, makes it the process-wide
 * current host and installs it behind the audio and unit servers; stop uninstalls it, shuts it
 * down and restores the default timebase. Each HAL-style entry point first asks faults_ whether a
 * scripted failure is due for that call, object and selector, and only then forwards to the object
 * in the shared AudioObjects registry or to the process model. Under virtual time, advanceTo runs
 * the due device cycles one at a time, earliest first, moving the clock to each cycle's time.
 */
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
// At most one host is current; start replaces it and stop clears it.
std::shared_ptr<Host> currentHost; // guarded by currentMutex

using Call = Faults::Call;

} // namespace

// ---------------------------------------------------------------------------------------------------
// Life cycle

Host::Host()
    : objects_(std::make_shared<AudioObjects>())
    , hardware_(*objects_) {}

Host::~Host() {
    // shutdown returns early after its first run, so a host already stopped through stop() is not
    // torn down twice.
    shutdown();
}

std::shared_ptr<Host> Host::start(const World& world) {
    // Stopping first keeps at most one host installed; the timebase is set before build so the
    // devices see the world's clock from the start.
    stop();
    machtime::setTimebase(world.hostTimebase.numer, world.hostTimebase.denom);
    std::shared_ptr<Host> host(new Host);
    host->build(world);
    {
        std::lock_guard lock(currentMutex);
        currentHost = host;
    }
    // The servers are installed only after the host is current and fully built.
    coreaudio::installAudioServer(host);
    audiotoolbox::installUnitServer(host);
    return host;
}

void Host::stop() {
    std::shared_ptr<Host> host;
    {
        std::lock_guard lock(currentMutex);
        // Moving the host out under the lock makes current() return null from here on; the
        // teardown then runs without the lock.
        host = std::move(currentHost);
    }
    if (!host)
        return;
    coreaudio::installAudioServer(nullptr);
    audiotoolbox::installUnitServer(nullptr);
    host->shutdown();
    machtime::setTimebase(machtime::defaultTimebase.numer, machtime::defaultTimebase.denom);
}

std::shared_ptr<Host> Host::current() {
    std::lock_guard lock(currentMutex);
    return currentHost;
}

void Host::build(const World& world) {
    const SystemDirectory& directory = *this;
    // The system object is registered before any device, so it exists while the hardware is
    // published.
    objects_->addObject(std::make_shared<SystemObject>(*objects_, directory));
    hardware_.build(world.devices);
    objects_->chooseDefaults(world.defaultInput, world.defaultOutput);
    // Plug-in devices come after the hardware, before the apps that may use them.
    plugIns_ = std::make_unique<PlugInServer>(*objects_, world.root);
    plugIns_->start();
    processes_ = std::make_shared<ProcessModel>(*objects_, world);
    // The observer holds only a weak pointer, so property events arriving after the process model
    // is gone are dropped.
    std::weak_ptr<ProcessModel> weak = processes_;
    objects_->setObserver(
        [weak](AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses) {
            if (auto processes = weak.lock())
                processes->propertiesChanged(object, addresses);
        });
    processes_->start();
    // The restart callback captures this; shutdown stops system_ before plug-ins stop, so the
    // callback cannot reach a stopped server.
    system_ = std::make_unique<SystemServices>(world.root, world.permissions.administratorPrompt,
                                               [this] { plugIns_->restart(); });
    system_->start();
}

void Host::shutdown() {
    bool wasVirtual = false;
    {
        std::lock_guard lock(mutex_);
        // stopped_ makes shutdown run once; whether virtual time was on is read under the same
        // lock.
        if (stopped_)
            return;
        stopped_ = true;
        wasVirtual = virtualTime_;
    }
    // The snapshot is taken before the parts stop, so the loop below still reaches every object
    // present at shutdown.
    const std::vector<std::shared_ptr<HalObject>> objects = objects_->allObjects();
    if (system_)
        system_->stop(); // no restart request may reach a server that is going away
    if (processes_)
        processes_->shutdown(); // the apps' procedures end before the devices stop
    objects_->listeners().shutdown();
    if (plugIns_)
        plugIns_->stop(); // their clients end, their devices detach, the libraries unload
    for (auto& object : objects) {
        // Every I/O device is halted before a hardware device's recording closes, so no cycle is
        // writing when the file ends.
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
    // A due fault here has no status to carry, so it shows as a missing property.
    if (faults_.take(Call::HasProperty, id, address.mSelector))
        return false;
    auto o = objects_->object(id);
    return o && o->hasProperty(address);
}

OSStatus Host::isPropertySettable(AudioObjectID id, const AudioObjectPropertyAddress& address,
                                  Boolean* outIsSettable) {
    // A due fault returns its scripted status without touching the object.
    if (auto status = faults_.take(Call::IsPropertySettable, id, address.mSelector))
        return *status;
    auto o = objects_->object(id);
    if (!o)
        return kAudioHardwareBadObjectError;
    bool settable = false;
    const OSStatus status = o->isPropertySettable(address, settable);
    // The out-parameter is written only on success.
    if (status == kAudioHardwareNoError)
        *outIsSettable = settable;
    return status;
}

OSStatus Host::getPropertyDataSize(AudioObjectID id, const AudioObjectPropertyAddress& address,
                                   UInt32 qualifierSize, const void* qualifier, UInt32* outSize) {
    if (auto status = faults_.take(Call::GetPropertyDataSize, id, address.mSelector))
        return *status;
    auto o = objects_->object(id);
    if (!o)
        return kAudioHardwareBadObjectError;
    return o->getPropertyDataSize(address, {qualifierSize, qualifier}, *outSize);
}

OSStatus Host::getPropertyData(AudioObjectID id, const AudioObjectPropertyAddress& address,
                               UInt32 qualifierSize, const void* qualifier, UInt32* ioSize, void* outData) {
    if (auto status = faults_.take(Call::GetPropertyData, id, address.mSelector))
        return *status;
    auto o = objects_->object(id);
    if (!o)
        return kAudioHardwareBadObjectError;
    return o->getPropertyData(address, {qualifierSize, qualifier}, *ioSize, outData);
}

OSStatus Host::setPropertyData(AudioObjectID id, const AudioObjectPropertyAddress& address,
                               UInt32 qualifierSize, const void* qualifier, UInt32 size, const void* data) {
    if (auto status = faults_.take(Call::SetPropertyData, id, address.mSelector))
        return *status;
    auto o = objects_->object(id);
    if (!o)
        return kAudioHardwareBadObjectError;
    return o->setProperty(address, {qualifierSize, qualifier}, data, size);
}

OSStatus Host::addPropertyListener(AudioObjectID id, const AudioObjectPropertyAddress& address,
                                   dispatch_queue_t queue, AudioObjectPropertyListenerBlock block) {
    if (auto status = faults_.take(Call::AddPropertyListener, id, address.mSelector))
        return *status;
    if (!objects_->object(id))
        return kAudioHardwareBadObjectError;
    objects_->listeners().add(id, address, queue, std::move(block));
    return kAudioHardwareNoError;
}

OSStatus Host::removePropertyListener(AudioObjectID id, const AudioObjectPropertyAddress& address,
                                      dispatch_queue_t queue, AudioObjectPropertyListenerBlock block) {
    if (auto status = faults_.take(Call::RemovePropertyListener, id, address.mSelector))
        return *status;
    if (!objects_->object(id))
        return kAudioHardwareBadObjectError;
    // Removing a listener that was never added is reported as an illegal operation.
    return objects_->listeners().remove(id, address, queue, block) ? kAudioHardwareNoError
                                                                   : kAudioHardwareIllegalOperationError;
}

OSStatus Host::createIOProcID(AudioObjectID id, AudioDeviceIOProc proc, void* clientData,
                              AudioDeviceIOProcID* outID) {
    // Only this HAL entry checks the fault; createIOProc itself checks none, so calls that reach
    // it directly are never faulted.
    if (auto status = faults_.take(Call::CreateIOProcID, id))
        return *status;
    return createIOProc(id, proc, clientData, outID);
}

OSStatus Host::destroyIOProcID(AudioObjectID id, AudioDeviceIOProcID proc) {
    if (auto status = faults_.take(Call::DestroyIOProcID, id))
        return *status;
    return destroyIOProc(id, proc);
}

OSStatus Host::startDevice(AudioObjectID id, AudioDeviceIOProcID proc) {
    if (auto status = faults_.take(Call::DeviceStart, id))
        return *status;
    return startIO(id, proc);
}

OSStatus Host::stopDevice(AudioObjectID id, AudioDeviceIOProcID proc) {
    if (auto status = faults_.take(Call::DeviceStop, id))
        return *status;
    return stopIO(id, proc);
}

// ---------------------------------------------------------------------------------------------------
// The clients' I/O procedures (HAL calls and output units)

template <typename Action>
OSStatus Host::onIODevice(AudioObjectID id, Action action) {
    // An unknown ID gets a bad-object error, and an existing object that is not an I/O device gets
    // a bad-device error.
    auto device = objects_->ioDevice(id);
    if (!device)
        return objects_->object(id) ? kAudioHardwareBadDeviceError : kAudioHardwareBadObjectError;
    const OSStatus status = action(*device);
    // The process model hears of every attempt, whether or not it succeeded.
    if (processes_)
        processes_->ioStateChanged();
    return status;
}

OSStatus Host::createIOProc(AudioObjectID id, AudioDeviceIOProc proc, void* clientData,
                            AudioDeviceIOProcID* outID) {
    // The new procedure is tied to the client's process object, or null when there is no process
    // model.
    return onIODevice(id,
                      [&](IODevice& d) { return d.createIOProc(proc, clientData, outID, clientProcess()); });
}

OSStatus Host::destroyIOProc(AudioObjectID id, AudioDeviceIOProcID proc) {
    return onIODevice(id, [&](IODevice& d) { return d.destroyIOProc(proc); });
}

OSStatus Host::startIO(AudioObjectID id, AudioDeviceIOProcID proc) {
    return onIODevice(id, [&](IODevice& d) { return d.startIO(proc); });
}

OSStatus Host::stopIO(AudioObjectID id, AudioDeviceIOProcID proc) {
    return onIODevice(id, [&](IODevice& d) { return d.stopIO(proc); });
}

// ---------------------------------------------------------------------------------------------------
// Output units

std::optional<OSStatus> Host::unitFault(audiotoolbox::UnitCall call, UInt32 property) {
    using Unit = audiotoolbox::UnitCall;
    // Maps each unit call to its fault kind; unit faults are looked up with object ID 0 and the
    // given property.
    static constexpr std::pair<Unit, Call> calls[] = {
        {Unit::ComponentFindNext, Call::ComponentFindNext},
        {Unit::ComponentInstanceNew, Call::ComponentInstanceNew},
        {Unit::ComponentInstanceDispose, Call::ComponentInstanceDispose},
        {Unit::SetProperty, Call::UnitSetProperty},
        {Unit::GetProperty, Call::UnitGetProperty},
        {Unit::Initialize, Call::UnitInitialize},
        {Unit::Uninitialize, Call::UnitUninitialize},
        {Unit::Start, Call::OutputUnitStart},
        {Unit::Stop, Call::OutputUnitStop},
    };
    for (const auto& [unit, hal] : calls)
        if (unit == call)
            return faults_.take(hal, 0, property);
    // A call with no entry never faults.
    return std::nullopt;
}

AudioObjectID Host::defaultOutputDevice() {
    return objects_->defaultDevice(false);
}

std::optional<audiotoolbox::UnitDevice> Host::unitDevice(AudioObjectID id) {
    auto device = objects_->ioDevice(id);
    if (!device)
        return std::nullopt;
    const std::vector<AudioObjectID> published = objects_->deviceIDs();
    // An unplugged device still resolves by ID but reports itself unpublished.
    return audiotoolbox::UnitDevice{std::find(published.begin(), published.end(), id) != published.end(),
                                    device->nominalRate(), device->layout().input, device->layout().output};
}

// ---------------------------------------------------------------------------------------------------
// What is alive

std::size_t Host::ioProcCount() const {
    std::size_t n = 0;
    for (const auto& d : objects_->allIODevices())
        n += d->ioProcCount();
    // The apps' own procedures are subtracted, leaving those of the client.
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
    // The guard resumes the apps' I/O on every return path, including the early refusals below.
    struct Resume {
        ProcessModel& p;
        ~Resume() { p.resumeIO(); }
    } resume{*processes_};
    // Any running device refuses the switch.
    for (const auto& d : objects_->allIODevices())
        if (d->isRunning())
            return false;
    std::lock_guard lock(mutex_);
    if (stopped_)
        return false;
    virtualTime_ = true;
    VirtualClock::activate(startNanos);
    // Scheduled faults are re-based on the new clock's time.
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
    // The step is taken from the virtual clock's current nanoseconds.
    advanceTo(VirtualClock::now() + nanos);
}

void Host::advanceTo(uint64_t target) {
    // Without virtual time the call does nothing.
    if (!isVirtualTime())
        return;
    // Cycles are due in host ticks; the virtual clock counts nanoseconds.
    uint64_t seen = objects_->generation();
    // The device list is a snapshot, refreshed only when the registry's generation moves.
    std::vector<std::shared_ptr<IODevice>> devices = objects_->allIODevices();
    for (;;) {
        IODevice* next = nullptr;
        uint64_t at = std::numeric_limits<uint64_t>::max();
        for (const auto& d : devices) {
            if (!d->isRunning())
                continue;
            const uint64_t t = d->nextCycleHostTime();
            // A cycle due after the target is left pending for a later advance.
            if (machtime::ticksToNanosUp(t) > target)
                continue;
            // The earliest tick wins, and ties go to the lower ID; devices 5 and 7 due together
            // run 5 first, then 7 on the next pass.
            if (t < at || (t == at && next && d->id() < next->id())) {
                at = t;
                next = d.get();
            }
        }
        if (next == nullptr)
            break;
        // The clock moves to the cycle's time before the cycle runs, so the procedures read that
        // time as now.
        VirtualClock::advanceTo(machtime::ticksToNanosUp(at));
        next->runCycle();
        // A cycle may start devices that were not in the list (a procedure starting another device).
        if (objects_->generation() != seen) {
            seen = objects_->generation();
            devices = objects_->allIODevices();
        }
    }
    // The clock always ends at the target, even when no cycle was due.
    VirtualClock::advanceTo(target);
}

// ---------------------------------------------------------------------------------------------------
// Process taps and aggregate devices

OSStatus Host::createProcessTap(const CATapDescription& description, AudioObjectID* outTapID) {
    // A due fault stops the tap from being created.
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
    // A due fault stops the aggregate device from being created.
    if (auto status = faults_.take(Call::CreateAggregateDevice))
        return *status;
    return processes_->createAggregateDevice(description, outDeviceID);
}

OSStatus Host::destroyAggregateDevice(AudioObjectID device) {
    if (auto status = faults_.take(Call::DestroyAggregateDevice, device))
        return *status;
    return processes_->destroyAggregateDevice(device);
}

std::optional<AudioObjectID> Host::plugInID(const std::string& bundleID) const {
    return plugIns_ ? plugIns_->answeredPlugInID(bundleID) : AudioObjectID{0};
}

} // namespace host
