/*
 * Holds the reported operating-system version in one mutex-guarded global that the host replaces
 * or resets. The text form and the comparisons work on a locked copy of it.
 */
#include <Foundation/NSProcessInfo.h>

#include <mutex>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace {

constexpr NSOperatingSystemVersion defaultVersion{15, 0, 0};

std::mutex versionMutex;
NSOperatingSystemVersion currentVersion = defaultVersion; // guarded by versionMutex

} // namespace

namespace foundation {

void setOperatingSystemVersion(std::optional<NSOperatingSystemVersion> version) {
    std::lock_guard lock(versionMutex);
    currentVersion = version.value_or(defaultVersion);
}

std::optional<NSOperatingSystemVersion> parseOperatingSystemVersion(const std::string& text) {
    long parts[3] = {0, 0, 0};
    std::size_t count = 0;
    std::size_t at = 0;
    // The loop runs once past the last dot, so "13.6.1" reads 13, 6 and 1. A trailing dot, as in
    // "14.", yields an empty last part and fails. Parts not given stay 0.
    while (at <= text.size()) {
        const std::size_t dot = std::min(text.find('.', at), text.size());
        const std::string part = text.substr(at, dot - at);
        // Rejects a fourth part, empty parts from doubled or edge dots, and non-digits. Keeping to
        // at most six digits keeps std::stol in range.
        if (count == 3 || part.empty() || part.size() > 6 ||
            part.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        parts[count++] = std::stol(part);
        at = dot + 1;
    }
    return NSOperatingSystemVersion{parts[0], parts[1], parts[2]};
}

} // namespace foundation

NSProcessInfo& NSProcessInfo::processInfo() {
    static NSProcessInfo info;
    return info;
}

NSOperatingSystemVersion NSProcessInfo::operatingSystemVersion() const {
    std::lock_guard lock(versionMutex);
    return currentVersion;
}

std::string NSProcessInfo::operatingSystemVersionString() const {
    const NSOperatingSystemVersion v = operatingSystemVersion();
    std::ostringstream text;
    text << "Version " << v.majorVersion << '.' << v.minorVersion;
    // 14.2.0 prints as "Version 14.2" and 14.2.1 as "Version 14.2.1".
    if (v.patchVersion != 0)
        text << '.' << v.patchVersion;
    return text.str();
}

bool NSProcessInfo::isOperatingSystemAtLeastVersion(NSOperatingSystemVersion version) const {
    const NSOperatingSystemVersion v = operatingSystemVersion();
    // Compared part by part, in order: 15.0.0 is at least 14.9.9, but 14.2.0 is not at least
    // 14.2.1.
    return std::tie(v.majorVersion, v.minorVersion, v.patchVersion) >=
           std::tie(version.majorVersion, version.minorVersion, version.patchVersion);
}

pid_t NSProcessInfo::processIdentifier() const {
    return getpid();
}
