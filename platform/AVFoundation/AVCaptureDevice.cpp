#include <AVFoundation/AVCaptureDevice.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

const AVMediaType AVMediaTypeAudio = "soun";

namespace {

std::mutex authorityMutex;
std::shared_ptr<avfoundation::CaptureAuthority> installedAuthority; // guarded by authorityMutex

std::shared_ptr<avfoundation::CaptureAuthority> authority() {
    std::lock_guard lock(authorityMutex);
    return installedAuthority;
}

bool isAudio(AVMediaType mediaType) {
    return mediaType != nullptr && std::strcmp(mediaType, AVMediaTypeAudio) == 0;
}

} // namespace

namespace avfoundation {

void installCaptureAuthority(std::shared_ptr<CaptureAuthority> authority) {
    std::shared_ptr<CaptureAuthority> previous;
    std::lock_guard lock(authorityMutex);
    previous = std::exchange(installedAuthority, std::move(authority));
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
    std::thread([handler = std::move(completionHandler), granted] { handler(granted); }).detach();
}
