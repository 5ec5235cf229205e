// Captures what some processes play, or what the whole Mac plays except some processes: a process tap
// placed in a private aggregate device, whose I/O procedure feeds a capture ring that the mixer thread
// drains with read() (see CaptureRingInput). Samples are interleaved 32-bit floats at the aggregate
// device's rate.
//
// Threads: the engine opens, starts, reads and closes a tap under its engine lock; only the I/O
// procedure runs concurrently, on the aggregate device's real-time thread, and touches only the ring.
#pragma once

#include "CaptureError.h"
#include "CaptureRingInput.h"

#include <CoreAudio/AudioHardware.h>

#include <string>
#include <vector>

namespace audiocore {

class ProcessTapInput final : public CaptureRingInput {
public:
    // A tap of exactly `processes` when that list is not empty (`excluding` then plays no role),
    // otherwise of everything the Mac plays except `excluding`. With `muteOriginal` the tapped
    // processes are silent on their own devices while the tap runs. Builds the tap, the aggregate
    // device, the ring and the I/O procedure; nothing runs yet. Throws CaptureError, leaving nothing.
    ProcessTapInput(const std::vector<AudioObjectID>& processes, const std::vector<AudioObjectID>& excluding,
                    bool muteOriginal, const std::string& name);
    ~ProcessTapInput() override;

    // sampleRate() is the aggregate device's rate when it could be read, else the tap format's.
    // Starts the aggregate device's I/O procedure. Throws CaptureError ("The capture was closed" after
    // close()).
    void start() override;
    // Stops and destroys the I/O procedure, then the aggregate device, the tap and the ring. Safe to
    // call more than once.
    void close() override;

    // The private aggregate device and the process tap; 0 when there is none (after close()).
    AudioObjectID aggregateID() const { return aggregateID_; }
    AudioObjectID tapID() const { return tapID_; }

private:
    struct Opened {
        AudioObjectID tapID;
        AudioObjectID aggregateID;
        AudioDeviceIOProcID procID;
        cc_capture* core;
        double sampleRate;
        int channels;
    };
    static Opened open(const std::vector<AudioObjectID>& processes,
                       const std::vector<AudioObjectID>& excluding, bool muteOriginal,
                       const std::string& name);
    explicit ProcessTapInput(Opened opened);

    AudioObjectID tapID_;
    AudioObjectID aggregateID_;
    AudioDeviceIOProcID procID_;
};

} // namespace audiocore
