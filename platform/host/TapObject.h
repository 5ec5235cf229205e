// A process tap: captures, as a stereo mix, what some processes play (a mixdown of given processes) or
// what every process plays except some (a global tap). The tap itself only mixes; an aggregate device
// that lists it asks for the mix in its I/O cycles.
//
// Threads: the sources are replaced by the host's controls while I/O threads render; both take the
// tap's own mutex, which is never held while anything else is locked.
#pragma once

#include "HalObject.h"
#include "ProcessObject.h"

#include <CoreAudio/AudioHardwareTapping.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class TapObject : public HalObject {
public:
    static constexpr UInt32 channels = 2;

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
    void setSources(std::vector<std::shared_ptr<ProcessObject>> sources);
    bool captures(AudioObjectID process) const;
    // A destroyed tap captures nothing more (an aggregate device may still list it).
    void markDestroyed();

    // Adds the stereo mix of every source that plays now into `out` (interleaved), as the sources
    // sound at `sampleTime` on a clock of `rate` frames per second. `scratch` holds 2 × frames floats.
    void render(float* out, UInt32 frames, double sampleTime, double rate, float* scratch) const;

private:
    const std::string uid_;
    const std::string name_;
    const bool private_;
    const CATapMuteBehavior muteBehavior_;
    const bool mixdown_;
    const std::vector<AudioObjectID> processIDs_;
    const double sampleRate_;
    mutable std::mutex sourcesMutex_;
    std::vector<std::shared_ptr<ProcessObject>> sources_; // guarded by sourcesMutex_
    bool destroyed_ = false;                              // guarded by sourcesMutex_
};

} // namespace host
