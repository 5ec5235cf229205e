// What the application asks about its own process and the system: the operating system's version (the
// simulated host sets it from its world) and the process ID.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

struct NSOperatingSystemVersion {
    long majorVersion = 0;
    long minorVersion = 0;
    long patchVersion = 0;
};

class NSProcessInfo {
public:
    static NSProcessInfo& processInfo();

    NSOperatingSystemVersion operatingSystemVersion() const;
    // "Version 14.2.1" style text.
    std::string operatingSystemVersionString() const;
    bool isOperatingSystemAtLeastVersion(NSOperatingSystemVersion version) const;
    pid_t processIdentifier() const;

private:
    NSProcessInfo() = default;
};

namespace foundation {

// The version the system reports from now on; absent restores the default (15.0.0).
void setOperatingSystemVersion(std::optional<NSOperatingSystemVersion> version);

// Reads "14.2" or "13.6.1"; absent when the text is not one to three dot-separated numbers.
std::optional<NSOperatingSystemVersion> parseOperatingSystemVersion(const std::string& text);

} // namespace foundation
