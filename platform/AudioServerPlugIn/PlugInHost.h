// The audio server's plug-in host: finds the driver bundles under a file-system root, loads them and
// keeps them loaded until unloaded or restarted. The HAL layer sits on this: it lists the plug-ins by
// bundle identifier, reaches each driver's objects through PlugIn, and runs device I/O through
// PlugInDevice.
//
// Bundles come from <root>/Library/Audio/Plug-Ins/HAL/*.driver only. A bundle that cannot be read or
// loaded, has no factory, or whose factory returns no driver or throws is skipped with a line
// "[host] ..." on standard error; the others load. A loaded driver that throws later fails (see
// PlugIn); it stays loaded until the next unload or restart.
#pragma once

#include <AudioServerPlugIn/PlugIn.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pluginhost {

class PlugInHost {
public:
    explicit PlugInHost(std::filesystem::path root);
    ~PlugInHost();
    PlugInHost(const PlugInHost&) = delete;
    PlugInHost& operator=(const PlugInHost&) = delete;

    static std::filesystem::path plugInFolder(const std::filesystem::path& root);

    // Installs the callback for every driver's property changes, loaded now or later. Install it
    // before load() to hear the changes drivers report while they initialise.
    void setPropertiesChangedCallback(PlugIn::PropertiesChanged callback);
    // Installs the callback for every driver that fails (see PlugIn::setFailedCallback), loaded now or
    // later.
    void setFailedCallback(PlugIn::Failed callback);

    // Scans the folder and loads every bundle that is not loaded yet, in name order. Returns the
    // number of plug-ins loaded. Not while another thread uses a plug-in.
    size_t load();
    // Releases every driver and unloads every library. The caller stops all device I/O first.
    void unload();
    // What a restart of the audio server does: unload, then load again.
    size_t restart();

    const std::vector<std::unique_ptr<PlugIn>>& plugIns() const { return plugIns_; }
    // Null when no loaded plug-in has the bundle identifier.
    PlugIn* plugIn(const std::string& bundleID) const;

    // For tests and demos: storage writes of every plug-in fail (now and after restarts) while set.
    void setStorageWritesFail(bool fail);

private:
    const std::filesystem::path root_;
    PlugIn::PropertiesChanged onChange_;
    PlugIn::Failed onFailed_;
    bool storageWritesFail_ = false;
    std::vector<std::unique_ptr<PlugIn>> plugIns_;
};

} // namespace pluginhost
