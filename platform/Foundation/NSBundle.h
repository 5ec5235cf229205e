// The application's own bundle: where it lies and what its information file says. On this system the
// executable sits in Contents/MacOS of a bundle-like folder, or stands alone with an information file
// next to it; the file ("Info.plist") is an XML property list, as on the platform.
#pragma once

#include <optional>
#include <string>

class NSBundle {
public:
    // The bundle of the running program.
    static NSBundle& mainBundle();

    // The bundle folder (the folder that holds Contents/), or the executable's folder when it has none.
    std::string bundlePath() const;
    // The information file's CFBundleIdentifier; absent when there is no file or no such string.
    std::optional<std::string> bundleIdentifier() const;
    // A string value of the information file.
    std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const;

private:
    NSBundle() = default;
};

namespace foundation {

// Reads the main bundle's information from this file from now on (tests, tools); an empty path goes
// back to the file next to the executable.
void setMainBundleInfoPath(const std::string& path);

} // namespace foundation
