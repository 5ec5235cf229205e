// What the plug-in host knows of a driver bundle, read from its information file.
//
// Layout of a bundle (see platform/aspl/README.md):
//   X.driver/Contents/Info.plist          the information file (an XML property list)
//   X.driver/Contents/MacOS/<executable>  the shared library
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pluginhost {

struct BundleInfo {
    std::filesystem::path bundlePath;
    std::filesystem::path executablePath;
    std::string bundleID;
    // The name of the factory function registered for the audio server plug-in type.
    std::string factoryName;
    // Empty when the file names none.
    std::string version;

    // Reads X.driver/Contents/Info.plist. Nullopt with `error` set when the file is missing,
    // unreadable or not an XML property list, lacks a key, names no factory for the audio server plug-in
    // type, or names an executable or bundle identifier that could leave the bundle or the storage folder.
    static std::optional<BundleInfo> read(const std::filesystem::path& bundlePath, std::string& error);

    // A bundle identifier is used as a file name: letters, digits, '.', '-' and '_', not starting
    // with '.', at most 255 bytes.
    static bool isValidBundleID(const std::string& bundleID);
};

} // namespace pluginhost
