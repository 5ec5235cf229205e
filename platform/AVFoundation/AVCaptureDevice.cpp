/*
 * Answers microphone authorization from the installed CaptureAuthority, which is fetched again on
 * each call so that installing or removing one takes effect at once. Only the audio media type
 * reaches the authority: any other type is denied, and with no authority audio is authorized.
 */
#include <AVFoundation/AVCaptureDevice.h>

#include <InstalledService.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

const AVMediaType AVMediaTypeAudio = "soun";

namespace {

platform::InstalledService<avfoundation::CaptureAuthority> installed;

std::shared_ptr<avfoundation::CaptureAuthority> authority() {
    return installed.get();
}

bool isAudio(AVMediaType mediaType) {
    // Compares contents, not pointers, so an equal string from elsewhere also counts as audio;
    // null is never audio.
    return mediaType != nullptr && std::strcmp(mediaType, AVMediaTypeAudio) == 0;
}

} // namespace

namespace avfoundation {

void installCaptureAuthority(std::shared_ptr<CaptureAuthority> authority) {
    installed.install(std::move(authority));
}

} // namespace avfoundation

AVAuthorizationStatus AVCaptureDevice::authorizationStatusForMediaType(AVMediaType mediaType) {
    if (!isAudio(mediaType))
        return AVAuthorizationStatusDenied;
    auto a = authority();
    return a ? a->microphoneStatus() : AVAuthorizationStatusAuthorized;
}

void AVCaptureDevice::requestAccessForMediaType(AVMediaType mediaType,
                                                std::function<void(bool granted)> completionHandler) {
    if (!completionHandler)
        return;
    auto a = isAudio(mediaType) ? authority() : nullptr;
    if (a) {
        a->requestMicrophoneAccess(std::move(completionHandler));
        return;
    }
    // No privacy settings to ask: answer at once, still on another thread, as callers expect.
    const bool granted = isAudio(mediaType);
    // Audio without an authority is granted and any other type refused; the detached thread owns
    // the moved handler, so the handler outlives this call.
    std::thread([handler = std::move(completionHandler), granted] { handler(granted); }).detach();
}
