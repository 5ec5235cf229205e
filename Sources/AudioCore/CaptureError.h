// The error value of captures, process taps, playbacks and the other engine operations that talk to
// Core Audio: one user-readable sentence, with the failing call's status appended when there is one.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <exception>
#include <string>

namespace audiocore {

class CaptureError : public std::exception {
public:
    // With status 0 the description is the message alone; otherwise the message is followed by
    // " (Core Audio error N)" with the status in signed decimal.
    explicit CaptureError(const std::string& message, OSStatus status = 0);

    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

} // namespace audiocore
