/*
 * Keeps the maps of process taps and aggregate devices, registers each with the shared object
 * registry, and works out what every tap captures and which processes are muted. Create and
 * destroy lock mutex_ only around map access, then call the registry with the lock released.
 * update matches each tap description against the live processes in both directions, then calls
 * ioStateChanged. ioStateChanged mutes a process only while a mute-when-tapped tap that captures
 * it is used by a running aggregate. An aggregate with a main subdevice takes that device's rate
 * and buffer size when it is created, and again through followMainSubdevice.
 */
#include "ProcessTaps.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

AudioObjectPropertyAddress globalAddress(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

bool sameUID(const std::string& a, const std::string& b) {
    // Lengths are compared first, then each byte after toupper, cast to unsigned char so that high
    // bytes are valid input. So "abc-1" matches "ABC-1".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

OSStatus ProcessTaps::createProcessTap(const CATapDescription& description, AudioObjectID* outTapID) {
    // Permission is checked before the description, so a denied caller gets the permissions error
    // even for an invalid description.
    if (!permissions_->systemAudioRecordingAllowed())
        return kAudioDevicePermissionsError;
    // Only the unmuted and muted-when-tapped behaviours are accepted; any other value is an
    // illegal operation.
    if (description.muteBehavior() != CATapUnmuted && description.muteBehavior() != CATapMutedWhenTapped)
        return kAudioHardwareIllegalOperationError;
    const std::string uid = description.UUIDString();
    {
        std::lock_guard lock(mutex_);
        // A UID that differs from an existing tap's only in letter case counts as a duplicate.
        for (const auto& [id, tap] : taps_)
            if (sameUID(tap->uid(), uid))
                return kAudioHardwareIllegalOperationError;
    }
    // For a mixdown tap, every listed process ID must be a live process object now. One unknown ID
    // rejects the whole tap before any object is made.
    if (description.isMixdown()) {
        const auto all = processes_.live();
        for (AudioObjectID p : description.processes())
            if (std::none_of(all.begin(), all.end(), [&](const auto& l) { return l->id() == p; }))
                return kAudioHardwareBadObjectError;
    }
    // A tap delivers at the rate of the device the Mac plays through.
    const AudioObjectID output = objects_.defaultDevice(false);
    // With no default output device, or no I/O device behind it, the tap runs at 48000 Hz.
    const auto device = output ? objects_.ioDevice(output) : nullptr;
    auto tap = std::make_shared<TapObject>(objects_.newObjectID(), description,
                                           device ? device->nominalRate() : 48000.0);
    objects_.addObject(tap);
    {
        std::lock_guard lock(mutex_);
        // The tap goes into taps_ after the registry holds it, so that update finds it and fills
        // in its captured processes.
        taps_[tap->id()] = tap;
    }
    // Gives the new tap its captured processes and each process its new tap list, and recomputes
    // muting.
    update();
    *outTapID = tap->id();
    return kAudioHardwareNoError;
}

OSStatus ProcessTaps::destroyProcessTap(AudioObjectID id) {
    std::shared_ptr<TapObject> tap;
    {
        std::lock_guard lock(mutex_);
        auto it = taps_.find(id);
        if (it == taps_.end())
            return kAudioHardwareBadObjectError;
        tap = it->second;
        // Removed from the map under the lock. The local reference keeps the tap alive through
        // markDestroyed and removeObject.
        taps_.erase(it);
    }
    tap->markDestroyed();
    objects_.removeObject(id);
    update(); // no process feeds it any more
    return kAudioHardwareNoError;
}

OSStatus ProcessTaps::createAggregateDevice(CFDictionaryRef description, AudioObjectID* outDeviceID) {
    if (CFGetTypeID(description) != CFDictionaryGetTypeID())
        return kAudioHardwareIllegalOperationError;
    AggregateConfig config = AggregateConfig::fromDescription(description);
    // An empty UID, or one a published device already uses, is refused.
    if (config.uid.empty() || objects_.deviceID(config.uid) != 0)
        return kAudioHardwareIllegalOperationError;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, a] : aggregates_)
            if (a->config().uid == config.uid)
                return kAudioHardwareIllegalOperationError;
        // Each tap UID is resolved without regard to case and appended to config.taps in
        // description order. One unknown UID fails the call before anything is created.
        for (const std::string& uid : config.tapUIDs) {
            auto it = std::find_if(taps_.begin(), taps_.end(),
                                   [&](const auto& t) { return sameUID(t.second->uid(), uid); });
            if (it == taps_.end())
                return kAudioHardwareBadObjectError;
            config.taps.push_back(it->second);
        }
    }
    // The aggregate runs on its main subdevice's clock; without one, at its tap's rate.
    const AudioObjectID main = config.mainSubdevice.empty() ? 0 : objects_.deviceID(config.mainSubdevice);
    // A main subdevice that is named but not found, or has no I/O device, counts as no main.
    // Output streams are copied only when the main has some.
    if (auto device = main ? objects_.ioDevice(main) : nullptr) {
        config.main = device;
        config.sampleRate = device->nominalRate();
        config.driftPpm = device->driftPpm();
        config.bufferFrames = device->bufferFrames();
        if (!device->layout().output.empty())
            config.outputStreams = device->layout().output;
    } else if (!config.taps.empty()) {
        // The first listed tap's rate; with neither a main nor a tap, the rate stays as
        // fromDescription set it. Example: one tap at 44100 Hz and no main gives 44100.
        config.sampleRate = config.taps.front()->format().mSampleRate;
    }
    // Read before config is moved into the device.
    const bool isPrivate = config.isPrivate;
    auto aggregate = std::make_shared<AggregateDevice>(objects_.newObjectID(), std::move(config));
    {
        std::lock_guard lock(mutex_);
        aggregates_[aggregate->id()] = aggregate;
    }
    // A private aggregate belongs to the process that made it (every HAL client runs in the one that
    // runs the host): only that process lists it, and it hears it come and go.
    const auto owner = processes_.self();
    // Owner PID 0 publishes the device to every process. A private aggregate made while there is
    // no self process is published that way too.
    objects_.publishDevice(aggregate, isPrivate && owner ? owner->pid() : 0);
    *outDeviceID = aggregate->id();
    return kAudioHardwareNoError;
}

OSStatus ProcessTaps::destroyAggregateDevice(AudioObjectID id) {
    {
        std::lock_guard lock(mutex_);
        if (aggregates_.erase(id) == 0)
            return kAudioHardwareBadObjectError;
    }
    objects_.removeObject(id); // stops its I/O
    // A running aggregate that carried a mute-when-tapped tap may be gone, so its processes must
    // be heard again.
    ioStateChanged();
    return kAudioHardwareNoError;
}

void ProcessTaps::update() {
    {
        // The live process list is fetched before mutex_ is taken.
        const auto all = processes_.live();
        std::lock_guard lock(mutex_);
        for (const auto& [id, tap] : taps_) {
            std::vector<AudioObjectID> captured;
            for (const auto& p : all)
                if (tap->selects(p->id()))
                    captured.push_back(p->id());
            tap->setCaptured(std::move(captured));
        }
        // Both directions use tap->selects, so a tap's captured list and a process's tap list
        // agree. Processes that are no longer live keep their last tap list.
        for (const auto& p : all) {
            std::vector<std::shared_ptr<TapObject>> capturing;
            for (const auto& [id, tap] : taps_)
                if (tap->selects(p->id()))
                    capturing.push_back(tap);
            p->setTaps(std::move(capturing));
        }
    }
    // Runs after the lock is released, because ioStateChanged takes mutex_ itself.
    ioStateChanged();
}

void ProcessTaps::ioStateChanged() {
    const auto all = processes_.live();
    std::lock_guard lock(mutex_);
    for (const auto& p : all) {
        bool muted = false;
        for (const auto& [tapID, tap] : taps_) {
            // Uses the captured lists that update set. If tap T mutes when tapped and captures P,
            // and aggregate A uses T, then P is muted only while A runs.
            if (!tap->mutesWhenTapped() || !tap->captures(p->id()))
                continue;
            for (const auto& [aggregateID, aggregate] : aggregates_)
                if (aggregate->usesTap(tapID) && aggregate->isRunning())
                    muted = true;
        }
        p->setMuted(muted);
    }
}

void ProcessTaps::followMainSubdevice(AudioObjectID device) {
    std::vector<std::shared_ptr<AggregateDevice>> aggregates;
    {
        // A snapshot of the map, because setAggregateRate below takes mutex_ again.
        std::lock_guard lock(mutex_);
        for (const auto& [id, a] : aggregates_)
            aggregates.push_back(a);
    }
    for (const auto& a : aggregates) {
        if (a->config().mainSubdevice.empty())
            continue;
        // The main subdevice's UID is resolved now, so an aggregate whose main no longer exists is
        // skipped.
        if (objects_.deviceID(a->config().mainSubdevice) != device)
            continue;
        auto main = objects_.ioDevice(device);
        if (!main)
            continue;
        setAggregateRate(a->id(), main->nominalRate());
        // Listeners hear of the buffer size only when setBufferFrames reports a change.
        // setAggregateRate sends the rate notice itself.
        if (a->setBufferFrames(main->bufferFrames()))
            objects_.notify(a->id(), {globalAddress(kAudioDevicePropertyBufferFrameSize)});
    }
}

bool ProcessTaps::setAggregateRate(AudioObjectID aggregate, double rate) {
    std::shared_ptr<AggregateDevice> device;
    {
        std::lock_guard lock(mutex_);
        auto it = aggregates_.find(aggregate);
        if (it == aggregates_.end())
            return false;
        device = it->second;
    }
    // Rejects zero, negative and NaN rates, since NaN fails rate > 0. An unchanged rate returns
    // false and notifies no one.
    if (!(rate > 0) || device->nominalRate() == rate)
        return false;
    device->setNominalRate(rate);
    objects_.notify(aggregate, {globalAddress(kAudioDevicePropertyNominalSampleRate)});
    return true;
}

std::size_t ProcessTaps::tapCount() const {
    std::lock_guard lock(mutex_);
    return taps_.size();
}

std::size_t ProcessTaps::aggregateCount() const {
    std::lock_guard lock(mutex_);
    return aggregates_.size();
}

std::vector<AudioObjectID> ProcessTaps::aggregateIDs() const {
    std::lock_guard lock(mutex_);
    // IDs come out in ascending order, because the map is ordered.
    std::vector<AudioObjectID> ids;
    for (const auto& [id, a] : aggregates_)
        ids.push_back(id);
    return ids;
}

} // namespace host
