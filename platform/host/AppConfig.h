// What the world says about one app of the simulated Mac and about the Mac's privacy settings.
#pragma once

#include "DeviceConfig.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <AppKit/NSRunningApplication.h>
#include <Foundation/NSAppleScript.h>

#include <optional>
#include <string>
#include <vector>

namespace host {

struct AppConfig {
    std::string bundleID; // may be empty: a process without a bundle
    std::string name;     // localized name; empty: none
    NSApplicationActivationPolicy policy = NSApplicationActivationPolicyRegular;
    bool running = true;              // runs when the host starts
    bool installed = true;            // the workspace knows where it lies
    std::string path;                 // install location; empty: /Applications/<name>.app
    std::string icon;                 // a PNG file; empty: the generic icon
    std::vector<std::string> helpers; // helper processes: bundle ID = bundleID + "." + suffix
    // Playing: the signal, played through `playDevice` (a UID; empty: the default output) by the main
    // process or, when `playProcess` names a helper suffix, by that helper.
    std::optional<SignalConfig> play;
    std::string playDevice;
    std::string playProcess;
    bool playing = false;
    // Recording: the main process reads `recordDevice` (a UID; empty: the default input) every cycle,
    // writing what it hears to `recordPath` when that is set.
    std::string recordDevice;
    std::string recordPath;
    bool recording = false;

    // The bundle ID of a helper process.
    std::string helperBundleID(const std::string& suffix) const { return bundleID + "." + suffix; }
    std::string installPath() const {
        return path.empty() ? "/Applications/" + (name.empty() ? bundleID : name) + ".app" : path;
    }
};

// The privacy settings.
struct PermissionsConfig {
    // How the user answers the microphone request while the status is not determined.
    enum class Answer { Grant, Deny, Wait };

    AVAuthorizationStatus microphone = AVAuthorizationStatusAuthorized;
    Answer microphoneAnswer = Answer::Grant;
    bool systemAudioRecording = true; // may this application record what the Mac plays (process taps)
    // How the administrator answers the system's password prompt.
    foundation::AdministratorAuthority::Answer administratorPrompt =
        foundation::AdministratorAuthority::Answer::approved;
};

} // namespace host
