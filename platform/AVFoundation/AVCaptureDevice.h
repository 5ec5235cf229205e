// The capture-device class methods the application calls: the user's microphone authorization and the
// request that asks for it. The answers come from the authority installed in the process (the
// simulated host); without one, access is authorized.
#pragma once

#include <functional>
#include <memory>

typedef const char* AVMediaType;
extern const AVMediaType AVMediaTypeAudio;

enum AVAuthorizationStatus : long {
    AVAuthorizationStatusNotDetermined = 0,
    AVAuthorizationStatusRestricted = 1,
    AVAuthorizationStatusDenied = 2,
    AVAuthorizationStatusAuthorized = 3,
};

class AVCaptureDevice {
public:
    static AVAuthorizationStatus authorizationStatusForMediaType(AVMediaType mediaType);
    // Asks the user once; `completionHandler` receives the answer exactly once, on a thread of the
    // system's choosing (never the calling one). Media types other than audio are refused.
    static void requestAccessForMediaType(AVMediaType mediaType,
                                          std::function<void(bool granted)> completionHandler);
};

namespace avfoundation {

// Decides microphone access: the host's privacy settings.
class CaptureAuthority {
public:
    virtual ~CaptureAuthority() = default;
    virtual AVAuthorizationStatus microphoneStatus() = 0;
    // Must call `completion` once, on another thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;
};

// Installs the authority the class methods ask; null uninstalls it.
void installCaptureAuthority(std::shared_ptr<CaptureAuthority> authority);

} // namespace avfoundation
