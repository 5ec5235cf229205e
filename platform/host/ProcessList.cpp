/*
 * Keeps the processes the simulated server lists: the host's own process, made once by addSelf
 * with its real PID, and app processes made by add with PIDs counted up from nextPid_. Each
 * process becomes an object in AudioObjects before it joins the list. The mutex guards self_,
 * processes_ and nextPid_ and is not held across calls into AudioObjects.
 */
#include "ProcessList.h"

#include <Foundation/NSBundle.h>

#include <algorithm>
#include <unistd.h>

namespace host {

void ProcessList::addSelf() {
    auto self = std::make_shared<ProcessObject>(
        objects_.newObjectID(), getpid(), NSBundle::mainBundle().bundleIdentifier().value_or(""), nullptr);
    objects_.addObject(self);
    std::lock_guard lock(mutex_);
    self_ = self;
}

pid_t ProcessList::newPid() {
    // PIDs skip the host's real one so forPID cannot find two processes with it; if getpid() is
    // 41003, the fourth call returns 41004.
    if (nextPid_ == getpid())
        ++nextPid_;
    return nextPid_++;
}

std::shared_ptr<ProcessObject> ProcessList::add(const std::string& bundleID,
                                                std::shared_ptr<const SignalGenerator> signal) {
    // The PID is taken under the lock but the object is made outside it, so concurrent adds get
    // distinct PIDs yet may join processes_ out of PID order.
    pid_t pid = 0;
    {
        std::lock_guard lock(mutex_);
        pid = newPid();
    }
    auto process = std::make_shared<ProcessObject>(objects_.newObjectID(), pid, bundleID, std::move(signal));
    objects_.addObject(process);
    std::lock_guard lock(mutex_);
    processes_.push_back(process);
    return process;
}

void ProcessList::remove(const std::shared_ptr<ProcessObject>& process) {
    if (!process)
        return;
    // The process is marked gone and its taps cleared before it leaves the list and its object is
    // removed.
    process->markGone();
    process->setTaps({});
    {
        std::lock_guard lock(mutex_);
        processes_.erase(std::remove(processes_.begin(), processes_.end(), process), processes_.end());
    }
    objects_.removeObject(process->id());
}

std::vector<std::shared_ptr<ProcessObject>> ProcessList::live() const {
    std::lock_guard lock(mutex_);
    // Copied under the lock so callers iterate without holding it; the host's own process comes
    // first.
    std::vector<std::shared_ptr<ProcessObject>> all;
    if (self_)
        all.push_back(self_);
    all.insert(all.end(), processes_.begin(), processes_.end());
    return all;
}

std::vector<AudioObjectID> ProcessList::ids() const {
    std::vector<AudioObjectID> ids;
    for (const auto& p : live())
        ids.push_back(p->id());
    // Sorted by object ID, not by list order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

AudioObjectID ProcessList::forPID(pid_t pid) const {
    // The host's own process is checked first; the first match wins.
    for (const auto& p : live())
        if (p->pid() == pid)
            return p->id();
    return kAudioObjectUnknown;
}

std::shared_ptr<ProcessObject> ProcessList::self() const {
    std::lock_guard lock(mutex_);
    return self_;
}

} // namespace host
