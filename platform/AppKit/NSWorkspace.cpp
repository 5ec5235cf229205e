/*
 * Forwards each workspace query to the installed WorkspaceService, taking a shared_ptr copy under
 * the mutex so that a concurrent install cannot destroy the service in mid-call. With no service,
 * every query returns its empty answer: no applications, no location, the generic icon, or false.
 */
#include <AppKit/NSWorkspace.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

namespace {

std::mutex serviceMutex;
std::shared_ptr<appkit::WorkspaceService> installedService; // guarded by serviceMutex

std::shared_ptr<appkit::WorkspaceService> service() {
    std::lock_guard lock(serviceMutex);
    return installedService;
}

} // namespace

namespace appkit {

void installWorkspaceService(std::shared_ptr<WorkspaceService> service) {
    // previous is declared before the lock, so the old service is released after the lock is
    // dropped and its destructor runs unlocked.
    std::shared_ptr<WorkspaceService> previous;
    std::lock_guard lock(serviceMutex);
    previous = std::exchange(installedService, std::move(service));
}

} // namespace appkit

NSWorkspace& NSWorkspace::sharedWorkspace() {
    static NSWorkspace workspace;
    return workspace;
}

std::vector<NSRunningApplication> NSWorkspace::runningApplications() const {
    auto s = service();
    return s ? s->runningApplications() : std::vector<NSRunningApplication>{};
}

std::optional<std::string>
NSWorkspace::URLForApplicationWithBundleIdentifier(const std::string& bundleIdentifier) const {
    auto s = service();
    // An empty bundle identifier is never passed to the service.
    if (!s || bundleIdentifier.empty())
        return std::nullopt;
    return s->applicationPath(bundleIdentifier);
}

NSImage NSWorkspace::iconForFile(const std::string& path) const {
    auto s = service();
    NSImage image;
    if (!s)
        return image;
    const std::string icon = s->iconPath(path);
    std::ifstream in(icon, std::ios::binary);
    if (icon.empty() || !in)
        return image; // an icon file that cannot be read shows as the generic icon
    image.path = icon;
    // Reads the whole file unchanged in binary mode, so path and data describe the same file.
    image.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return image;
}

bool NSWorkspace::openURL(const std::string& url) const {
    auto s = service();
    return s && !url.empty() && s->openURL(url);
}
