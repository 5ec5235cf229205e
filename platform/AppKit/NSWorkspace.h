// The shared workspace: running applications, installed applications and their icons, and opening URLs
// (settings pages, folders). The answers come from the workspace installed in the process (the
// simulated host); without one it knows no applications and opens nothing.
#pragma once

#include <AppKit/NSImage.h>
#include <AppKit/NSRunningApplication.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSWorkspace {
public:
    static NSWorkspace& sharedWorkspace();

    // In launch order.
    std::vector<NSRunningApplication> runningApplications() const;
    // The location of the installed application with this bundle identifier; absent when none is.
    std::optional<std::string>
    URLForApplicationWithBundleIdentifier(const std::string& bundleIdentifier) const;
    // The icon of the file at `path`: an installed application's own icon, else the generic icon.
    NSImage iconForFile(const std::string& path) const;
    // Asks the system to open the URL with the application that handles it; false when nothing
    // opened it.
    bool openURL(const std::string& url) const;

private:
    NSWorkspace() = default;
};

namespace appkit {

// What the workspace knows: the system's applications.
class WorkspaceService {
public:
    virtual ~WorkspaceService() = default;
    virtual std::vector<NSRunningApplication> runningApplications() = 0;
    virtual std::optional<std::string> applicationPath(const std::string& bundleIdentifier) = 0;
    // The icon file (PNG) of the installed application at `path`; empty when it has none.
    virtual std::string iconPath(const std::string& path) = 0;
    // Opens the URL; false when nothing handles it.
    virtual bool openURL(const std::string& url) = 0;
};

// Installs the service the workspace asks; null uninstalls it.
void installWorkspaceService(std::shared_ptr<WorkspaceService> service);

} // namespace appkit
