/*
 * Forwards each NSWorkspace query to the process model while it still exists. Once the model is
 * gone, the answers are no apps, no path, an empty icon path and false for openURL.
 */
#include "Workspace.h"

#include "ProcessModel.h"

namespace host {

std::vector<NSRunningApplication> Workspace::runningApplications() {
    auto model = model_.lock();
    return model ? model->runningApplications() : std::vector<NSRunningApplication>{};
}

std::optional<std::string> Workspace::applicationPath(const std::string& bundleIdentifier) {
    auto model = model_.lock();
    return model ? model->applicationPath(bundleIdentifier) : std::nullopt;
}

std::string Workspace::iconPath(const std::string& path) {
    auto model = model_.lock();
    return model ? model->iconPath(path) : std::string{};
}

bool Workspace::openURL(const std::string& url) {
    auto model = model_.lock();
    return model && model->openURL(url);
}

} // namespace host
