// The apps and privacy settings of a world file, and those of the built-in world (see README.md for
// the format). Errors are thrown as WorldError by the caller's reader.
#pragma once

#include "AppConfig.h"

#include <Foundation/NSProcessInfo.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace host {

// Reads the signal object of a device or app; `owner` names it in error messages.
using SignalReader = std::function<SignalConfig(const nlohmann::json& signal, const std::string& owner)>;

std::vector<AppConfig> readApps(const nlohmann::json& apps, const SignalReader& readSignal);
PermissionsConfig readPermissions(const nlohmann::json& permissions);
NSOperatingSystemVersion readOSVersion(const nlohmann::json& version);

// A music player, a video-call app, a browser whose sound comes from a helper process and a menu-bar
// utility. They run but are quiet until a test or demo lets them play or record, so that tests of
// devices hear only what they play themselves.
std::vector<AppConfig> builtInApps();

} // namespace host
