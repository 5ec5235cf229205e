/*
 * Loads driver plug-ins from a root folder and keeps their HAL objects in step with them: one
 * PlugInObject per plug-in and one PlugInIODevice per driver device, recorded together in loaded_.
 * start and restart load under the gate's exclusive side, adopt every loaded plug-in, sync its
 * devices, then drop those that failed meanwhile; restart and stop detach everything first. Driver
 * notifications reach host listeners with driver IDs mapped to host IDs, and ID-valued property
 * reads are translated the same way. controlMutex_ orders start, restart, stop and drops;
 * syncMutex_ serialises edits of the device lists; stateMutex_ guards short reads of loaded_ and
 * restarting_.
 */
#include "PlugInServer.h"

#include "AudioObjects.h"
#include "PlugInGate.h"
#include "PlugInIODevice.h"
#include "PlugInObject.h"

#include <Dispatch/Dispatch.h>

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

// Notified on a device after it is withdrawn, so listeners re-read it and find the detached device
// not alive.
const AudioObjectPropertyAddress aliveAddress{
    kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};

// Selectors whose value is one object ID rather than an array; translatedIDs answers these with a
// scalar.
bool isSingleID(AudioObjectPropertySelector s) {
    return s == kAudioObjectPropertyOwner || s == kAudioPlugInPropertyTranslateUIDToDevice;
}

} // namespace

PlugInServer::PlugInServer(AudioObjects& objects, std::filesystem::path root)
    : objects_(objects)
    , gate_(std::make_shared<PlugInGate>())
    , root_(std::move(root))
    , plugIns_(root_)
    , handle_(std::make_shared<Handle>(this)) {
    plugIns_.setPropertiesChangedCallback([this](pluginhost::PlugIn& plugIn, AudioObjectID object,
                                                 const std::vector<AudioObjectPropertyAddress>& addresses) {
        // This can arrive while a plug-in initialises inside load, before adoption; syncDevices
        // then finds no entry and returns.
        onPropertiesChanged(plugIn, object, addresses);
    });
    // The failing call may be deep inside the host (a device list change, an I/O cycle): the drop waits.
    plugIns_.setFailedCallback([this](const pluginhost::PlugIn&) { dropFailedLater(); });
}

PlugInServer::~PlugInServer() {
    {
        // Nulling the server under the handle's mutex makes any drop still queued do nothing, and
        // this waits for a running one, before stop unloads the drivers.
        std::lock_guard lock(handle_->mutex); // waits for a drop that runs
        handle_->server = nullptr;
    }
    stop();
}

std::filesystem::path PlugInServer::install(const std::filesystem::path& bundle,
                                            const std::filesystem::path& root, std::string& error) {
    std::error_code ec;
    // The source must resolve to a directory ending in ".driver"; any copy of the same name in the
    // plug-in folder is replaced, and on failure an empty path is returned with `error` set.
    const auto source = std::filesystem::weakly_canonical(bundle, ec);
    if (ec || !std::filesystem::is_directory(source, ec) || source.extension() != ".driver") {
        error = "There is no plug-in bundle at " + bundle.string() + ".";
        return {};
    }
    const auto folder = pluginhost::PlugInHost::plugInFolder(root);
    const auto target = folder / source.filename();
    std::filesystem::create_directories(folder, ec);
    // Each step runs only if every earlier one succeeded, so `ec` carries the first failure.
    if (!ec)
        std::filesystem::remove_all(target, ec);
    if (!ec)
        std::filesystem::copy(source, target, std::filesystem::copy_options::recursive, ec);
    if (ec) {
        error = "The plug-in " + source.filename().string() + " could not be installed: " + ec.message();
        return {};
    }
    return target;
}

std::size_t PlugInServer::start() {
    std::lock_guard control(controlMutex_);
    // An empty root means there is no plug-in folder: nothing loads and the count is 0.
    if (root_.empty())
        return 0;
    std::size_t count = 0;
    {
        PlugInGate::Exclusive alone(*gate_);
        count = plugIns_.load();
    }
    adoptLoadedPlugIns();
    // Plug-ins that failed while loading or listing devices are not counted: 3 loaded with 1
    // failing returns 2.
    return count - dropFailed();
}

std::size_t PlugInServer::restart() {
    std::lock_guard control(controlMutex_);
    if (root_.empty())
        return 0;
    // The server cannot tell which plug-ins it has until the new ones are published, and answers again
    // however the restart ends.
    setRestarting(true);
    // The guard clears restarting_ on every exit, including an exception from plugIns_.restart.
    struct Answering {
        PlugInServer& server;
        ~Answering() { server.setRestarting(false); }
    } answering{*this};
    // Detached before the exclusive gate is taken, so calls already inside a driver finish and any
    // later call finds its object detached.
    detachAll();
    std::size_t count = 0;
    {
        // Waits for every call into a driver to end; no new one reaches a detached object.
        PlugInGate::Exclusive alone(*gate_);
        count = plugIns_.restart();
    }
    adoptLoadedPlugIns();
    return count - dropFailed();
}

void PlugInServer::stop() {
    std::lock_guard control(controlMutex_);
    detachAll();
    // Unlike start, stop goes on with an empty root: it still detaches and unloads.
    PlugInGate::Exclusive alone(*gate_);
    plugIns_.unload();
}

void PlugInServer::setStorageWritesFail(bool fail) {
    std::lock_guard control(controlMutex_);
    PlugInGate::Exclusive alone(*gate_);
    plugIns_.setStorageWritesFail(fail);
}

void PlugInServer::adoptLoadedPlugIns() {
    std::vector<pluginhost::PlugIn*> adopted;
    {
        // syncMutex_ is released before the device syncs because syncDevices takes it itself and
        // std::mutex is not recursive.
        std::lock_guard sync(syncMutex_);
        for (const auto& plugIn : plugIns_.plugIns()) {
            auto object = std::make_shared<PlugInObject>(objects_.newObjectID(), *plugIn, *this, gate_);
            objects_.addObject(object);
            std::lock_guard state(stateMutex_);
            loaded_.push_back(Loaded{plugIn.get(), std::move(object), {}});
            adopted.push_back(plugIn.get());
        }
    }
    for (pluginhost::PlugIn* plugIn : adopted)
        syncDevices(*plugIn);
}

void PlugInServer::syncDevices(pluginhost::PlugIn& plugIn) {
    // Held throughout so two syncs for one plug-in cannot both make a device for the same driver
    // ID; stateMutex_ is taken only for the short reads and the write.
    std::lock_guard sync(syncMutex_);
    std::vector<std::shared_ptr<PlugInIODevice>> current;
    {
        std::lock_guard state(stateMutex_);
        auto it = std::find_if(loaded_.begin(), loaded_.end(),
                               [&](const Loaded& l) { return l.plugIn == &plugIn; });
        if (it == loaded_.end())
            return; // not adopted yet (it reports while it initialises) or already detached
        // A copy, so PlugInIODevice::make, which reads the driver, runs without stateMutex_.
        current = it->devices;
    }
    std::vector<std::shared_ptr<PlugInIODevice>> wanted, fresh;
    for (AudioObjectID driverID : plugIn.devices()) {
        auto same = std::find_if(current.begin(), current.end(),
                                 [&](const auto& d) { return d->driverID() == driverID; });
        if (same != current.end()) {
            wanted.push_back(*same);
            continue;
        }
        auto device = PlugInIODevice::make(objects_.newObjectID(), plugIn, driverID, *this, gate_);
        wanted.push_back(device);
        fresh.push_back(device);
    }
    // Checked after asking the driver: a failed plug-in gets nothing recorded or published, and
    // its old list stays in loaded_ for dropFailed to detach.
    if (plugIn.failed())
        return; // it failed while it was asked: it is dropped, with none of these devices
    {
        std::lock_guard state(stateMutex_);
        for (auto& l : loaded_)
            if (l.plugIn == &plugIn)
                l.devices = wanted;
    }
    // Devices the driver no longer lists are detached before withdrawal, so neither I/O nor
    // property calls reach the driver for them.
    for (const auto& device : current) {
        if (std::find(wanted.begin(), wanted.end(), device) != wanted.end())
            continue;
        device->detach();
        objects_.withdrawDevice(device->id());
        objects_.notify(device->id(), {aliveAddress});
    }
    // Published only once loaded_ holds them, so hostID already maps their driver IDs when
    // listeners react.
    for (const auto& device : fresh)
        objects_.publishDevice(device);
}

void PlugInServer::detachAll() {
    std::vector<Loaded> old;
    {
        std::lock_guard sync(syncMutex_);
        std::lock_guard state(stateMutex_);
        // Swapping under both locks makes hostID, plugInID and devices miss every plug-in at once;
        // detaching and notifying then run outside the locks.
        old.swap(loaded_);
    }
    for (auto& l : old)
        detach(l);
}

void PlugInServer::detach(Loaded& l) {
    // The plug-in object stops calling the driver first, then each device in turn.
    l.object->detach();
    for (const auto& device : l.devices) {
        device->detach();
        objects_.withdrawDevice(device->id());
        objects_.notify(device->id(), {aliveAddress});
    }
}

// Every caller holds controlMutex_, so drops never overlap a start, restart or stop.
std::size_t PlugInServer::dropFailed() {
    std::vector<Loaded> failed;
    {
        std::lock_guard sync(syncMutex_);
        std::lock_guard state(stateMutex_);
        for (auto it = loaded_.begin(); it != loaded_.end();) {
            if (it->plugIn->failed()) {
                failed.push_back(std::move(*it));
                it = loaded_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& l : failed) {
        // Logs the bundle folder name, bundle ID and failure text.
        std::fprintf(stderr, "[host] dropping %s (%s): %s\n",
                     l.plugIn->info().bundlePath.filename().string().c_str(), l.plugIn->bundleID().c_str(),
                     l.plugIn->failure().c_str());
        detach(l);
    }
    return failed.size();
}

void PlugInServer::dropFailedLater() {
    // The drop runs later on the main queue; the weak handle makes one queued after destruction
    // return at once.
    std::weak_ptr<Handle> weak = handle_;
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto handle = weak.lock();
        if (!handle)
            return;
        std::lock_guard lock(handle->mutex);
        if (handle->server) {
            // Taken after the handle's mutex; the destructor releases that mutex before stop takes
            // controlMutex_, so the two orders never hold both at once.
            std::lock_guard control(handle->server->controlMutex_);
            handle->server->dropFailed();
        }
    });
}

void PlugInServer::onPropertiesChanged(pluginhost::PlugIn& plugIn, AudioObjectID object,
                                       const std::vector<AudioObjectPropertyAddress>& addresses) {
    if (plugIn.failed())
        return; // it is being dropped
    // Only changes to the plug-in object's device list or owned objects resync its devices.
    const bool listChanged = object == kAudioObjectPlugInObject &&
                             std::any_of(addresses.begin(), addresses.end(), [](const auto& a) {
                                 return a.mSelector == kAudioPlugInPropertyDeviceList ||
                                        a.mSelector == kAudioObjectPropertyOwnedObjects;
                             });
    if (listChanged)
        syncDevices(plugIn); // publishing and withdrawing tell the system object's 'dev#' listeners
    // hostID yields 0 for driver objects with no host object, such as streams and controls, which
    // fall through to the volume check.
    if (const AudioObjectID target = hostID(plugIn, object)) {
        objects_.notify(target, addresses);
        return;
    }
    // A volume control changed: listeners of the device's output volume hear of it.
    for (const auto& device : devices())
        if (&device->plugIn() == &plugIn)
            if (const auto volume = device->volumeAddressOf(object))
                objects_.notify(device->id(), {*volume});
}

AudioObjectID PlugInServer::hostID(const pluginhost::PlugIn& plugIn, AudioObjectID driverID) const {
    // A driver ID of kAudioObjectPlugInObject maps to the plug-in's PlugInObject, others to its
    // devices; 0 when the plug-in is not loaded or the ID is unknown.
    std::lock_guard state(stateMutex_);
    for (const auto& l : loaded_) {
        if (l.plugIn != &plugIn)
            continue;
        if (driverID == kAudioObjectPlugInObject)
            return l.object->id();
        for (const auto& d : l.devices)
            if (d->driverID() == driverID)
                return d->id();
    }
    return 0;
}

void PlugInServer::setRestarting(bool restarting) {
    std::lock_guard state(stateMutex_);
    restarting_ = restarting;
}

// Three answers: nullopt while restarting, the ID when loaded, and 0 when known not to be loaded;
// plugInID ignores restarting_ and gives 0 in both latter cases.
std::optional<AudioObjectID> PlugInServer::answeredPlugInID(const std::string& bundleID) const {
    std::lock_guard state(stateMutex_);
    if (restarting_)
        return std::nullopt;
    for (const auto& l : loaded_)
        if (l.plugIn->bundleID() == bundleID)
            return l.object->id();
    return AudioObjectID{0};
}

AudioObjectID PlugInServer::plugInID(const std::string& bundleID) const {
    std::lock_guard state(stateMutex_);
    for (const auto& l : loaded_)
        if (l.plugIn->bundleID() == bundleID)
            return l.object->id();
    return 0;
}

std::vector<std::shared_ptr<PlugInIODevice>> PlugInServer::devices() const {
    // The shared pointers are copied under the lock, so callers use the devices after releasing
    // it.
    std::vector<std::shared_ptr<PlugInIODevice>> all;
    std::lock_guard state(stateMutex_);
    for (const auto& l : loaded_)
        all.insert(all.end(), l.devices.begin(), l.devices.end());
    return all;
}

bool PlugInServer::holdsObjectIDs(AudioObjectPropertySelector s) {
    return isSingleID(s) || s == kAudioObjectPropertyOwnedObjects || s == kAudioPlugInPropertyDeviceList ||
           s == kAudioDevicePropertyRelatedDevices;
}

OSStatus PlugInServer::translatedIDs(const pluginhost::PlugIn& plugIn, AudioObjectID driverObject,
                                     const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                     PropertyValue& out) const {
    UInt32 size = 0;
    OSStatus status = plugIn.getPropertyDataSize(driverObject, a, qualifier.size, qualifier.data, &size);
    if (status != kAudioHardwareNoError)
        return status;
    // Sized from the byte count the driver reported for the value.
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    status = plugIn.getPropertyData(driverObject, a, qualifier.size, qualifier.data, size, &size, ids.data());
    if (status != kAudioHardwareNoError)
        return status;
    // The driver may write fewer bytes than it reported, so the list is trimmed to what it wrote.
    ids.resize(size / sizeof(AudioObjectID));
    std::vector<AudioObjectID> mapped;
    // IDs without a host object are dropped, not zeroed: three driver IDs where one is a stream
    // give an array of two.
    for (AudioObjectID id : ids)
        if (const AudioObjectID h = hostID(plugIn, id))
            mapped.push_back(h);
    if (isSingleID(a.mSelector)) {
        AudioObjectID value = mapped.empty() ? AudioObjectID{0} : mapped.front();
        // The plug-in object itself belongs to the system object.
        if (a.mSelector == kAudioObjectPropertyOwner && driverObject == kAudioObjectPlugInObject)
            value = kAudioObjectSystemObject;
        out = PropertyValue::scalar<AudioObjectID>(value);
    } else {
        out = PropertyValue::array(mapped);
    }
    return kAudioHardwareNoError;
}

OSStatus PlugInServer::forwardedDataSize(pluginhost::PlugIn& plugIn, AudioObjectID driverObject,
                                         const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                         UInt32& size) const {
    if (holdsObjectIDs(a.mSelector)) {
        PropertyValue value;
        const OSStatus status = translatedIDs(plugIn, driverObject, a, qualifier, value);
        if (status == kAudioHardwareNoError)
            size = value.size();
        return status;
    }
    return plugIn.getPropertyDataSize(driverObject, a, qualifier.size, qualifier.data, &size);
}

OSStatus PlugInServer::forwardedData(pluginhost::PlugIn& plugIn, AudioObjectID driverObject,
                                     const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                     UInt32& ioSize, void* outData) const {
    if (holdsObjectIDs(a.mSelector)) {
        PropertyValue value;
        const OSStatus status = translatedIDs(plugIn, driverObject, a, qualifier, value);
        return status == kAudioHardwareNoError ? value.copyOut(&ioSize, outData) : status;
    }
    // Other selectors pass the driver's bytes through; ioSize becomes the written count only on
    // success.
    UInt32 written = 0;
    const OSStatus status =
        plugIn.getPropertyData(driverObject, a, qualifier.size, qualifier.data, ioSize, &written, outData);
    if (status == kAudioHardwareNoError)
        ioSize = written;
    return status;
}

} // namespace host
