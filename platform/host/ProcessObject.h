// One process of the simulated Mac as the audio server lists it: its PID and bundle ID, whether it
// plays or records now and through which devices. An app's processes are made when it starts and
// removed when it quits; a restarted app gets new objects and PIDs.
//
// Threads: the state is written by the host's controls and read by HAL calls and I/O threads; every
// field is atomic or guarded by one of the object's own mutexes. A process's tap list is locked while
// its output reaches the taps, which lock only themselves.
#pragma once

#include "HalObject.h"
#include "RenderedOutput.h"
#include "SignalGenerator.h"
#include "TapObject.h"

#include <CoreAudio/AudioHardwareTapping.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class ProcessObject : public HalObject {
public:
    // `signal` is what the process plays while it plays; null for a process that never plays.
    ProcessObject(AudioObjectID id, pid_t pid, std::string bundleID,
                  std::shared_ptr<const SignalGenerator> signal);

    bool hasProperty(const AudioObjectPropertyAddress& address) const override;
    OSStatus getProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                         PropertyValue& out) const override;

    pid_t pid() const { return pid_; }
    const std::string& bundleID() const { return bundleID_; }
    const SignalGenerator* signal() const { return signal_.get(); }

    bool isAlive() const { return alive_.load(std::memory_order_acquire); }
    void markGone() { alive_.store(false, std::memory_order_release); }
    bool isRunningOutput() const { return runningOutput_.load(std::memory_order_acquire); }
    bool isRunningInput() const { return runningInput_.load(std::memory_order_acquire); }
    // Each returns whether the value changed, so the caller can tell the listeners.
    bool setRunningOutput(bool running) { return runningOutput_.exchange(running) != running; }
    bool setRunningInput(bool running) { return runningInput_.exchange(running) != running; }
    bool setDevices(std::vector<AudioObjectID> input, std::vector<AudioObjectID> output);

    // Whether the process plays now (its app's sound, while it runs output).
    bool isPlaying() const { return isAlive() && isRunningOutput(); }

    // A running tap with mute behaviour "muted when tapped" captures this process: what it renders is
    // not heard on its devices, although taps still hear it. Read on I/O threads.
    bool isMuted() const { return muted_.load(std::memory_order_acquire); }
    void setMuted(bool muted) { muted_.store(muted, std::memory_order_release); }

    // The taps that capture this process now.
    void setTaps(std::vector<std::shared_ptr<TapObject>> taps);
    // One of its procedures rendered this into a device: every tap that captures it hears it. I/O threads.
    void rendered(const RenderedOutput& output) const;

private:
    const pid_t pid_;
    const std::string bundleID_;
    const std::shared_ptr<const SignalGenerator> signal_;
    std::atomic<bool> alive_{true};
    std::atomic<bool> runningOutput_{false};
    std::atomic<bool> runningInput_{false};
    std::atomic<bool> muted_{false};
    mutable std::mutex devicesMutex_;
    std::vector<AudioObjectID> inputDevices_;  // guarded by devicesMutex_
    std::vector<AudioObjectID> outputDevices_; // guarded by devicesMutex_
    // Taken by the devices' cycles while they hand output to the taps, and by the host's controls.
    mutable std::mutex tapsMutex_;
    std::vector<std::shared_ptr<TapObject>> taps_; // guarded by tapsMutex_
};

} // namespace host
