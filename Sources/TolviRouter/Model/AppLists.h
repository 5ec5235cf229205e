// How the model's app list and listener map are made from what the system reports: the workspace's
// running applications and the audio system's processes. Pure functions, so every rule can be checked
// against a table of processes without a running system.
#pragma once

#include "RunningApp.h"

#include "AudioInputDevice.h"
#include "AudioProcess.h"

#include <AppKit/NSRunningApplication.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace router::AppLists {

// The regular apps with a bundle identifier other than `ownBundleID` (none: no app is left out on that
// ground), in the workspace's order, each playing when a playing process's bundle identifier is the
// app's or begins with the app's followed by "." (a helper), then sorted by sortApps().
std::vector<RunningApp> runningApps(const std::vector<NSRunningApplication>& running,
                                    const std::vector<audiocore::AudioProcess>& processes,
                                    const std::optional<std::string>& ownBundleID);

// Playing apps first; within the same playing state by the lower-cased name (Unicode's default
// mapping, independent of the user's language), compared by code points after canonical composition.
// Stable: apps that tie keep their order.
void sortApps(std::vector<RunningApp>& apps);

// Per driver device among `inputs` (UID beginning with the main device's UID), the apps whose
// processes record from it, in the process list's order and once each; processes of `ownPID` are
// never listeners. A helper process counts for the regular app whose bundle identifier it extends.
// Devices without recorders get no entry.
std::map<std::string, std::vector<RunningApp>>
listeners(const std::vector<audiocore::AudioInputDevice>& inputs,
          const std::vector<NSRunningApplication>& running,
          const std::vector<audiocore::AudioProcess>& processes, pid_t ownPID);

} // namespace router::AppLists
