// Self-removal: the confirmation, then the removal of the program, its receipt, its login item, its
// preferences and the user's virtual devices, and unless the other product needs it the driver, with
// a restart of the audio server. The file removals run as one shell command with administrator rights.
// Only a program that lies on the Mac (inside its root) is removed; a copy that runs from elsewhere
// stays, and the user is told where it is. Main thread only.
#pragma once

#include "Application.h"
#include "RouterAppEnvironment.h"

#include <Alert.h>

#include "VirtualDevice.h"

#include <functional>
#include <string>
#include <vector>

namespace shell {

class Uninstaller {
public:
    // The other product that also uses the driver.
    static constexpr const char* otherProductBundleID = "com.quandelpro.app";

    // What removal asks of the window: an alert over it while it is open, and forgetting its frame.
    struct Window {
        std::function<int(const router::Alert&)> alert;
        std::function<void()> forgetFrame;
    };

    // `environment` outlives the uninstaller.
    Uninstaller(router::RouterModel& model, Application& application, const RouterAppEnvironment& environment,
                Window window);

    // Asks for confirmation and removes the program when the user agrees.
    void uninstall();
    void finishUninstall(const std::vector<audiocore::VirtualDevice>& devices, bool otherProductInstalled);
    // The confirmation, as uninstall() shows it.
    static router::Alert confirmation(const std::vector<audiocore::VirtualDevice>& devices,
                                      bool otherProductInstalled);

private:
    std::string bundlePath() const;
    void removePreferences();

    router::RouterModel& model_;
    Application& application_;
    const RouterAppEnvironment& environment_;
    Window window_;
};

} // namespace shell
