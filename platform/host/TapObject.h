// A process tap: captures, as a stereo mix, what some processes render into their output devices (a
// mixdown of given processes) or what every process renders except some (a global tap). The devices
// hand the tap each captured procedure's output as it is rendered (TapFeed, one per device); an
// aggregate device that lists the tap reads the mix back on its own clock.
//
// Threads: the devices' cycles add output and aggregate devices' cycles read it (on the I/O thread, or
// the thread that advances virtual time) while the host's controls change what the tap captures; all of it
// takes the tap's own mutex, which is never held while anything else is locked.
#pragma once

#include "HalObject.h"
#include "RenderedOutput.h"
#include "TapFeed.h"

#include <CoreAudio/AudioHardwareTapping.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class TapObject : public HalObject {
public:
    static constexpr UInt32 channels = TapFeed::channels;

    // Where one reader (an aggregate device) stands in each device's timeline.
    using ReadPositions = std::map<AudioObjectID, double>;

    TapObject(AudioObjectID id, const CATapDescription& description, double sampleRate);

    bool hasProperty(const AudioObjectPropertyAddress& address) const override;
    OSStatus getProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                         PropertyValue& out) const override;

    const std::string& uid() const { return uid_; }
    const std::string& name() const { return name_; }
    bool isPrivate() const { return private_; }
    bool mutesWhenTapped() const { return muteBehavior_ == CATapMutedWhenTapped; }
    bool isMixdown() const { return mixdown_; }
    const std::vector<AudioObjectID>& processIDs() const { return processIDs_; }
    AudioStreamBasicDescription format() const;

    // Whether the description takes in this process (a listed process of a mixdown, any process not
    // excluded by a global tap).
    bool selects(AudioObjectID process) const;
    // The processes that the tap captures now.
    void setCaptured(std::vector<AudioObjectID> processes);
    bool captures(AudioObjectID process) const;
    // A destroyed tap captures nothing more (an aggregate device may still list it).
    void markDestroyed();

    // A captured process rendered this into a device.
    void capture(const RenderedOutput& output);
    // Adds into `out` (interleaved stereo) the mix of everything captured, for `frames` frames of a
    // reader's clock whose first frame falls at `hostTime`, `ticksPerFrame` host ticks apart.
    void read(float* out, UInt32 frames, uint64_t hostTime, double ticksPerFrame,
              ReadPositions& positions) const;

private:
    const std::string uid_;
    const std::string name_;
    const bool private_;
    const CATapMuteBehavior muteBehavior_;
    const bool mixdown_;
    const std::vector<AudioObjectID> processIDs_;
    const double sampleRate_;
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::vector<AudioObjectID> captured_;
    std::map<AudioObjectID, std::unique_ptr<TapFeed>> feeds_; // by device
    bool destroyed_ = false;
};

} // namespace host
