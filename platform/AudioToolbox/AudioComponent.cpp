// The component registry (one component: the HAL output unit) and the C entry points of units.
#include "HALOutputUnit.h"

#include <mutex>
#include <set>

// AudioComponent handles point at this struct. AudioComponentFindNext matches its description.
struct OpaqueAudioComponent {
    AudioComponentDescription description;
};

namespace {

OpaqueAudioComponent halOutputComponent{
    {kAudioUnitType_Output, kAudioUnitSubType_HALOutput, kAudioUnitManufacturer_Apple, 0, 0}};

// Every unit that exists, so that calls with a disposed or foreign handle fail instead of crashing.
std::mutex unitsMutex;
// The set is created on first call, so every entry point finds it however early it is called.
std::set<audiotoolbox::HALOutputUnit*>& units() {
    static auto* set =
        new std::set<audiotoolbox::HALOutputUnit*>; // never destroyed: units may outlive statics
    return *set;
}

// When a unit server is present, its unitFault answer for the call is returned, and a status there
// makes the caller fail. Without a server, no call is faulted.
std::optional<OSStatus> fault(audiotoolbox::UnitCall call) {
    if (auto server = audiotoolbox::unitServer())
        return server->unitFault(call, 0);
    return std::nullopt;
}

// The unit behind a handle, when it is one that exists. The caller must not dispose it concurrently.
audiotoolbox::HALOutputUnit* lookUp(AudioUnit unit) {
    // The pointer is only compared against the set. It is not dereferenced unless it is found
    // there.
    auto* u = static_cast<audiotoolbox::HALOutputUnit*>(unit);
    std::lock_guard lock(unitsMutex);
    return units().count(u) ? u : nullptr;
}

// A zero type, subtype or manufacturer in want matches anything. Flags are compared only under
// want's mask, so a zero mask accepts any flags. For example, want {output, 0, 0, 0, 0} matches
// the HAL output component.
bool matches(const AudioComponentDescription& have, const AudioComponentDescription& want) {
    return (want.componentType == 0 || want.componentType == have.componentType) &&
           (want.componentSubType == 0 || want.componentSubType == have.componentSubType) &&
           (want.componentManufacturer == 0 || want.componentManufacturer == have.componentManufacturer) &&
           ((have.componentFlags & want.componentFlagsMask) ==
            (want.componentFlags & want.componentFlagsMask));
}

} // namespace

AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc) {
    // Any fault, whatever its status, makes the search find nothing.
    if (fault(audiotoolbox::UnitCall::ComponentFindNext))
        return nullptr;
    if (inComponent != nullptr || inDesc == nullptr)
        return nullptr; // there is only one component
    return matches(halOutputComponent.description, *inDesc) ? &halOutputComponent : nullptr;
}

OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance) {
    if (outInstance == nullptr || inComponent != &halOutputComponent)
        return kAudio_ParamError;
    *outInstance = nullptr;
    // outInstance is cleared before the fault check, so a faulted call leaves it null.
    if (auto status = fault(audiotoolbox::UnitCall::ComponentInstanceNew))
        return *status;
    auto* unit = new audiotoolbox::HALOutputUnit;
    {
        std::lock_guard lock(unitsMutex);
        // The unit is registered before its handle is returned, so every entry point accepts it at
        // once.
        units().insert(unit);
    }
    *outInstance = unit;
    return noErr;
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance) {
    if (auto status = fault(audiotoolbox::UnitCall::ComponentInstanceDispose))
        return *status;
    auto* unit = static_cast<audiotoolbox::HALOutputUnit*>(inInstance);
    {
        std::lock_guard lock(unitsMutex);
        // The handle is erased under the lock before deletion. From then on lookUp rejects it, and
        // a second dispose returns kAudio_ParamError.
        if (units().erase(unit) == 0)
            return kAudio_ParamError;
    }
    // Deletion happens after the lock is released, so unitsMutex is not held while the unit shuts
    // down.
    delete unit; // stops and uninitializes first
    return noErr;
}

// Each configuration call looks its handle up first and returns kAudio_ParamError for a handle
// that is not in the registry.
OSStatus AudioUnitInitialize(AudioUnit inUnit) {
    auto* u = lookUp(inUnit);
    return u ? u->initialize() : kAudio_ParamError;
}

OSStatus AudioUnitUninitialize(AudioUnit inUnit) {
    auto* u = lookUp(inUnit);
    return u ? u->uninitialize() : kAudio_ParamError;
}

OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    auto* u = lookUp(inUnit);
    return u ? u->setProperty(inID, inScope, inElement, inData, inDataSize) : kAudio_ParamError;
}

OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
    auto* u = lookUp(inUnit);
    return u ? u->getProperty(inID, inScope, inElement, outData, ioDataSize) : kAudio_ParamError;
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable) {
    auto* u = lookUp(inUnit);
    return u ? u->getPropertyInfo(inID, inScope, inElement, outDataSize, outWritable) : kAudio_ParamError;
}

OSStatus AudioOutputUnitStart(AudioUnit ci) {
    auto* u = lookUp(ci);
    return u ? u->start() : kAudio_ParamError;
}

OSStatus AudioOutputUnitStop(AudioUnit ci) {
    auto* u = lookUp(ci);
    return u ? u->stop() : kAudio_ParamError;
}

// The render call trusts its handle: looking it up would take a lock on the real-time thread.
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData) TOLVI_NONBLOCKING {
    if (inUnit == nullptr)
        return kAudio_ParamError;
    return static_cast<audiotoolbox::HALOutputUnit*>(inUnit)->render(
        ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames, ioData);
}

namespace audiotoolbox {

// This counts units created and not yet disposed, whether running or not.
std::size_t liveUnitCount() {
    std::lock_guard lock(unitsMutex);
    return units().size();
}

std::size_t runningUnitCount() {
    std::lock_guard lock(unitsMutex);
    std::size_t n = 0;
    // isRunning is called under unitsMutex. Dispose erases under the same lock before deleting, so
    // no unit can be deleted during the count.
    for (auto* u : units())
        n += u->isRunning() ? 1 : 0;
    return n;
}

} // namespace audiotoolbox
