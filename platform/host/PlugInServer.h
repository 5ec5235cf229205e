// The host's side of its driver plug-ins: loads the bundles of <root>/Library/Audio/Plug-Ins/HAL when
// the host starts, makes each plug-in a HAL object and each of its devices a published HAL device
// (after the hardware, in the plug-in's order), turns the drivers' property-change reports into
// listener notifications and keeps the device list in step with the drivers' own, and restarts the
// audio server on request.
//
// A driver that throws from any call is dropped (see pluginhost::PlugIn): its devices leave the device
// list (listeners are told; their objects answer "not alive"), its plug-in object answers its class
// only, and a "[host]" line names it; the other plug-ins and the program go on. A failure while the
// plug-ins load drops the plug-in before start() or restart() returns; any later one, on the main
// queue. The library stays loaded until the next restart, which loads it afresh.
//
// Threads: everything here may be called from any thread except I/O threads; the drivers' reports
// arrive on whichever thread made the driver change (often inside a property call of a client).
#pragma once

#include "PropertyValue.h"

#include <AudioServerPlugIn/PlugInHost.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

class AudioObjects;
class PlugInGate;
class PlugInIODevice;
class PlugInObject;
struct Qualifier;

class PlugInServer {
public:
    // No root: no plug-ins.
    PlugInServer(AudioObjects& objects, std::filesystem::path root);
    ~PlugInServer();
    PlugInServer(const PlugInServer&) = delete;
    PlugInServer& operator=(const PlugInServer&) = delete;

    // Loads the plug-ins and publishes their devices. Returns the number of plug-ins loaded and not
    // dropped.
    std::size_t start();
    // Every client of a plug-in device is stopped, the devices leave the device list, the libraries
    // are unloaded and loaded again and the drivers' devices are published anew. Not from inside an
    // I/O procedure or a property call. Returns the number of plug-ins loaded.
    std::size_t restart();
    // Stops and unloads everything (the host stops).
    void stop();
    void setStorageWritesFail(bool fail);

    // Copies a built bundle folder (X.driver) into the HAL plug-in folder of a root, replacing an
    // installed copy. Returns the installed bundle's path; empty with `error` set on failure.
    static std::filesystem::path install(const std::filesystem::path& bundle,
                                         const std::filesystem::path& root, std::string& error);

    // The plug-in object of a loaded plug-in, or 0.
    AudioObjectID plugInID(const std::string& bundleID) const;
    // The same as the audio server answers it: none while a restart is under way (from letting the old
    // plug-ins go until the new ones are published), when the server cannot tell yet.
    std::optional<AudioObjectID> answeredPlugInID(const std::string& bundleID) const;
    std::vector<std::shared_ptr<PlugInIODevice>> devices() const;

    // Values that hold the driver's object IDs, which the host answers with its own IDs.
    static bool holdsObjectIDs(AudioObjectPropertySelector selector);
    // Reads such a value from the driver and translates it; IDs the host does not know are dropped
    // from lists and read as 0 in single values. Called with the gate held.
    OSStatus translatedIDs(const pluginhost::PlugIn& plugIn, AudioObjectID driverObject,
                           const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                           PropertyValue& out) const;
    // A property of one of the driver's objects, as the host answers it: values that hold object IDs
    // translated, every other value the driver's own. Called with the gate held.
    OSStatus forwardedDataSize(pluginhost::PlugIn& plugIn, AudioObjectID driverObject,
                               const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                               UInt32& size) const;
    OSStatus forwardedData(pluginhost::PlugIn& plugIn, AudioObjectID driverObject,
                           const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                           UInt32& ioSize, void* outData) const;

private:
    struct Loaded {
        pluginhost::PlugIn* plugIn;
        std::shared_ptr<PlugInObject> object;
        std::vector<std::shared_ptr<PlugInIODevice>> devices; // in the driver's order
    };

    void adoptLoadedPlugIns();
    // Makes the published devices of one plug-in match the driver's device list.
    void syncDevices(pluginhost::PlugIn& plugIn);
    void onPropertiesChanged(pluginhost::PlugIn& plugIn, AudioObjectID object,
                             const std::vector<AudioObjectPropertyAddress>& addresses);
    // Detaches every object and withdraws the devices; the libraries stay loaded.
    void detachAll();
    // Detaches and withdraws one loaded plug-in's objects.
    void detach(Loaded& loaded);
    // Drops the plug-ins that failed; returns how many. dropFailedLater() does it on the main queue.
    std::size_t dropFailed();
    void dropFailedLater();
    void setRestarting(bool restarting);
    AudioObjectID hostID(const pluginhost::PlugIn& plugIn, AudioObjectID driverID) const;

    AudioObjects& objects_;
    const std::shared_ptr<PlugInGate> gate_;
    const std::filesystem::path root_;
    std::mutex controlMutex_;        // serialises start, restart and stop
    std::mutex syncMutex_;           // serialises changes of the device lists
    pluginhost::PlugInHost plugIns_; // loaded and unloaded only under the gate held alone
    mutable std::mutex stateMutex_;
    std::vector<Loaded> loaded_; // guarded by stateMutex_
    bool restarting_ = false;    // guarded by stateMutex_: a lookup sees it together with loaded_
    // Reaches this server from work queued on the main queue while the server lives.
    struct Handle {
        explicit Handle(PlugInServer* s)
            : server(s) {}
        std::mutex mutex;
        PlugInServer* server; // guarded by mutex; null once the server stops
    };
    const std::shared_ptr<Handle> handle_;
};

} // namespace host
