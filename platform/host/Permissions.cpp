/*
 * Answers microphone-access requests from a configured status and answer mode, and holds waiting
 * requests until answerMicrophoneRequests() decides them. Every answer runs on a new thread kept
 * in answering_, so completions run neither on the asking thread nor with the mutex held.
 * shutdown() marks the object stopped, drops waiting requests and joins those threads.
 */
#include "Permissions.h"

#include <utility>

namespace host {

Permissions::Permissions(PermissionsConfig config)
    : config_(config) {}

Permissions::~Permissions() {
    shutdown();
}

AVAuthorizationStatus Permissions::microphoneStatus() {
    std::lock_guard lock(mutex_);
    return config_.microphone;
}

void Permissions::requestMicrophoneAccess(std::function<void(bool granted)> completion) {
    std::lock_guard lock(mutex_);
    // After shutdown a request is dropped, and its completion is never called.
    if (stopped_)
        return;
    // A status that is already decided is answered at once on a new thread. The answer mode
    // matters only while the status is not determined.
    if (config_.microphone != AVAuthorizationStatusNotDetermined) {
        answer({std::move(completion)}, config_.microphone == AVAuthorizationStatusAuthorized);
        return;
    }
    switch (config_.microphoneAnswer) {
    case PermissionsConfig::Answer::Grant:
    case PermissionsConfig::Answer::Deny: {
        const bool granted = config_.microphoneAnswer == PermissionsConfig::Answer::Grant;
        // Grant or Deny also records the decision, so later requests take the decided path above.
        config_.microphone = granted ? AVAuthorizationStatusAuthorized : AVAuthorizationStatusDenied;
        answer({std::move(completion)}, granted);
        return;
    }
    case PermissionsConfig::Answer::Wait:
        // Wait leaves the completion for answerMicrophoneRequests(); shutdown() discards it
        // unanswered.
        waiting_.push_back(std::move(completion));
        return;
    }
}

void Permissions::answer(std::vector<std::function<void(bool)>> completions, bool granted) {
    // One thread per answer calls each completion in order. With mutex_ held, this only stores the
    // thread.
    answering_.emplace_back([completions = std::move(completions), granted] {
        for (const auto& completion : completions)
            completion(granted);
    });
}

void Permissions::setMicrophoneStatus(AVAuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    config_.microphone = status;
}

void Permissions::setMicrophoneAnswer(PermissionsConfig::Answer answer) {
    std::lock_guard lock(mutex_);
    config_.microphoneAnswer = answer;
}

std::size_t Permissions::answerMicrophoneRequests(bool granted) {
    std::lock_guard lock(mutex_);
    if (stopped_)
        return 0;
    const std::size_t count = waiting_.size();
    // The status changes even when no request waits (count 0).
    config_.microphone = granted ? AVAuthorizationStatusAuthorized : AVAuthorizationStatusDenied;
    // std::exchange hands the waiting completions to the answering thread and empties waiting_ in
    // one step.
    if (count > 0)
        answer(std::exchange(waiting_, {}), granted);
    return count;
}

std::size_t Permissions::waitingMicrophoneRequests() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

void Permissions::setSystemAudioRecordingAllowed(bool allowed) {
    std::lock_guard lock(mutex_);
    config_.systemAudioRecording = allowed;
}

bool Permissions::systemAudioRecordingAllowed() const {
    std::lock_guard lock(mutex_);
    return config_.systemAudioRecording;
}

void Permissions::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        waiting_.clear();
        // Threads are taken out under the lock and joined after it is released. A completion that
        // calls back into this object locks mutex_, and joining it under the lock would deadlock.
        threads = std::move(answering_);
    }
    // A thread never joins itself, since that would throw. When shutdown runs on an answering
    // thread, that thread is detached instead.
    for (auto& t : threads)
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
        else if (t.joinable())
            t.detach();
}

} // namespace host
