// One running application as the workspace lists it.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

enum NSApplicationActivationPolicy : long {
    NSApplicationActivationPolicyRegular = 0,    // in the Dock, has windows
    NSApplicationActivationPolicyAccessory = 1,  // menu-bar or panel app
    NSApplicationActivationPolicyProhibited = 2, // background process, helper
};

struct NSRunningApplication {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    pid_t processIdentifier = 0;
    NSApplicationActivationPolicy activationPolicy = NSApplicationActivationPolicyRegular;
};
