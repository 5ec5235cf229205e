// The main application's login item: whether the system starts this program when the user logs in,
// and switching that on and off.
//
// On this system a login item is an XDG autostart entry, <bundle identifier>.desktop in the autostart
// folder of the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config). Its status is read
// back from that file every time: an entry counts as enabled only when the desktop would start this
// program from it (not hidden, not switched off, shown in the current desktop, its program present and
// this one). Registering writes the entry, whose command starts this program with
// appkit::loginItemLaunchArgument; unregistering removes it.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <filesystem>
#include <string>
#include <vector>

enum SMAppServiceStatus : long {
    SMAppServiceStatusNotRegistered = 0,
    SMAppServiceStatusEnabled = 1,
    SMAppServiceStatusRequiresApproval = 2,
    SMAppServiceStatusNotFound = 3, // the program has no bundle identifier to name its entry by
};

class SMAppService {
public:
    static SMAppService& mainApp();

    SMAppServiceStatus status() const;
    // False on failure, with `error` (when not null) set to a new error whose description says why;
    // the caller releases it.
    bool registerAndReturnError(CFErrorRef* error);
    bool unregisterAndReturnError(CFErrorRef* error);

private:
    SMAppService() = default;
};

namespace servicemanagement {

// The autostart entry of this program, whether or not it exists; empty without a bundle identifier.
std::filesystem::path autostartEntryPath();

// The arguments of a desktop entry's Exec value, its quoting and escapes undone; empty when the value
// cannot be read (an open quote, a stray escape).
std::vector<std::string> execArguments(const std::string& value);
// The Exec value that runs these arguments.
std::string execValue(const std::vector<std::string>& arguments);

} // namespace servicemanagement
