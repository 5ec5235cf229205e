/*
 * Loads driver bundles from the root's HAL folder and owns the resulting plug-ins in load order.
 * It keeps the property and failure callbacks and the storage write-failure setting, and hands
 * them to plug-ins loaded now and to those loaded later.
 */
#include <AudioServerPlugIn/PlugInHost.h>

#include <algorithm>
#include <cstdio>

namespace pluginhost {

PlugInHost::PlugInHost(std::filesystem::path root)
    : root_(std::move(root)) {}

PlugInHost::~PlugInHost() {
    unload();
}

std::filesystem::path PlugInHost::plugInFolder(const std::filesystem::path& root) {
    return root / "Library" / "Audio" / "Plug-Ins" / "HAL";
}

void PlugInHost::setPropertiesChangedCallback(PlugIn::PropertiesChanged callback) {
    onChange_ = std::move(callback);
    for (const auto& p : plugIns_)
        p->setPropertiesChangedCallback(onChange_);
}

void PlugInHost::setFailedCallback(PlugIn::Failed callback) {
    onFailed_ = std::move(callback);
    for (const auto& p : plugIns_)
        p->setFailedCallback(onFailed_);
}

size_t PlugInHost::load() {
    std::vector<std::filesystem::path> bundles;
    std::error_code ec;
    // With the error-code overload, a missing folder ends the scan without throwing, and load then
    // returns 0. is_directory skips plain files whose names end in .driver.
    for (const auto& entry : std::filesystem::directory_iterator(plugInFolder(root_), ec))
        if (entry.path().extension() == ".driver" && entry.is_directory(ec))
            bundles.push_back(entry.path());
    // Sorting by name fixes the load order. It also decides which of two bundles sharing an
    // identifier loads: the first one by name.
    std::sort(bundles.begin(), bundles.end());

    size_t loaded = 0;
    for (const auto& bundle : bundles) {
        const std::string name = bundle.filename().string();
        std::string error;
        const auto info = BundleInfo::read(bundle, error);
        if (!info) {
            std::fprintf(stderr, "[host] skipping %s: %s\n", name.c_str(), error.c_str());
            continue;
        }
        if (plugIn(info->bundleID)) {
            std::fprintf(stderr,
                         "[host] skipping %s: a plug-in with bundle identifier %s is already loaded\n",
                         name.c_str(), info->bundleID.c_str());
            continue;
        }
        // Each plug-in gets its own storage, which starts with the current write-failure setting
        // so the setting carries across restarts.
        auto storage = std::make_shared<PlugInStorage>(root_, info->bundleID);
        storage->setWritesFail(storageWritesFail_);
        // onChange_ is passed in at load, so changes reported while the driver initialises reach
        // it. The failed callback is set only after loading succeeds.
        auto loadedPlugIn = PlugIn::load(*info, storage, onChange_, error);
        if (!loadedPlugIn) {
            std::fprintf(stderr, "[host] skipping %s: %s\n", name.c_str(), error.c_str());
            continue;
        }
        loadedPlugIn->setFailedCallback(onFailed_);
        plugIns_.push_back(std::move(loadedPlugIn));
        ++loaded;
    }
    return loaded;
}

void PlugInHost::unload() {
    // Last loaded, first unloaded.
    while (!plugIns_.empty())
        plugIns_.pop_back();
}

size_t PlugInHost::restart() {
    unload();
    return load();
}

// This is a linear search. load also uses it to refuse duplicates, including ones loaded earlier
// in the same scan.
PlugIn* PlugInHost::plugIn(const std::string& bundleID) const {
    for (const auto& p : plugIns_)
        if (p->bundleID() == bundleID)
            return p.get();
    return nullptr;
}

void PlugInHost::setStorageWritesFail(bool fail) {
    storageWritesFail_ = fail;
    for (const auto& p : plugIns_)
        p->storage().setWritesFail(fail);
}

} // namespace pluginhost
