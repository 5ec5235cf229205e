// The processes that the audio server lists: the process that runs the host (the application itself,
// with its real PID) and every process of the world's apps while they run. Each is a HAL object; a new
// process gets a new object and a new PID.
//
// Threads: every call is thread-safe; the list has its own mutex, never held while calling out.
#pragma once

#include "AudioObjects.h"
#include "ProcessObject.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class ProcessList {
public:
    explicit ProcessList(AudioObjects& objects)
        : objects_(objects) {}
    ProcessList(const ProcessList&) = delete;
    ProcessList& operator=(const ProcessList&) = delete;

    // Lists the host's own process with its real PID and the main bundle's identifier.
    void addSelf();
    // A new process of an app, with a new PID; `signal` is what it plays while it plays.
    std::shared_ptr<ProcessObject> add(const std::string& bundleID,
                                       std::shared_ptr<const SignalGenerator> signal);
    // Marks the process gone and removes its object.
    void remove(const std::shared_ptr<ProcessObject>& process);

    // The host's own process first, then the apps' processes in launch order.
    std::vector<std::shared_ptr<ProcessObject>> live() const;
    std::vector<AudioObjectID> ids() const; // in object ID order
    AudioObjectID forPID(pid_t pid) const;  // 0 when no listed process has it
    std::shared_ptr<ProcessObject> self() const;

private:
    pid_t newPid(); // mutex_ held

    AudioObjects& objects_;
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::shared_ptr<ProcessObject> self_;
    std::vector<std::shared_ptr<ProcessObject>> processes_; // of the apps, in launch order
    pid_t nextPid_ = 41000;
};

} // namespace host
