// The workspace service of the simulated Mac: what NSWorkspace answers, taken from the process model's
// apps. It holds the model weakly, so a workspace call that races with the host stopping answers
// nothing instead of touching a stopped host.
#pragma once

#include <AppKit/NSWorkspace.h>

#include <memory>

namespace host {

class ProcessModel;

class Workspace : public appkit::WorkspaceService {
public:
    explicit Workspace(std::weak_ptr<ProcessModel> model)
        : model_(std::move(model)) {}

    std::vector<NSRunningApplication> runningApplications() override;
    std::optional<std::string> applicationPath(const std::string& bundleIdentifier) override;
    std::string iconPath(const std::string& path) override;
    bool openURL(const std::string& url) override;

private:
    const std::weak_ptr<ProcessModel> model_;
};

} // namespace host
