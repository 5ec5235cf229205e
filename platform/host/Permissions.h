// The simulated Mac's privacy settings for this application: microphone access (with the request that
// asks the user) and the permission to record what the Mac plays, which process taps need.
//
// Threads: any thread may ask or change; each request is answered on a thread of its own, which the
// host joins when it stops. Requests still waiting for an answer then are never answered, as when the
// user never answers the system's question.
#pragma once

#include "AppConfig.h"

#include <AVFoundation/AVCaptureDevice.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class Permissions : public avfoundation::CaptureAuthority {
public:
    explicit Permissions(PermissionsConfig config);
    ~Permissions() override;

    // --- avfoundation::CaptureAuthority ---
    AVAuthorizationStatus microphoneStatus() override;
    // Not determined: the user answers as the world says (at once, or when a test calls
    // answerMicrophoneRequests()). Decided: the current decision, at once. Always on another thread.
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;

    // --- Controls ---
    void setMicrophoneStatus(AVAuthorizationStatus status);
    void setMicrophoneAnswer(PermissionsConfig::Answer answer);
    // The user answers every waiting request; the status follows the answer. Returns how many waited.
    std::size_t answerMicrophoneRequests(bool granted);
    std::size_t waitingMicrophoneRequests() const;
    void setSystemAudioRecordingAllowed(bool allowed);
    bool systemAudioRecordingAllowed() const;

    // Joins the answering threads; later requests are not answered.
    void shutdown();

private:
    void answer(std::vector<std::function<void(bool)>> completions, bool granted); // mutex_ held

    mutable std::mutex mutex_;
    PermissionsConfig config_;                       // guarded by mutex_
    std::vector<std::function<void(bool)>> waiting_; // guarded by mutex_
    std::vector<std::thread> answering_;             // guarded by mutex_
    bool stopped_ = false;                           // guarded by mutex_
};

} // namespace host
