/*
 * Forwards each HAL client call to the audio server installed in the process, after checking its
 * pointer arguments. Each call first takes its own reference to the server through audioServer(),
 * so a server swapped out by installAudioServer while a call runs stays alive until that call
 * returns. Without a server the status calls return kAudioHardwareNotRunningError before any
 * argument is checked, and AudioObjectHasProperty returns false instead.
 */
#include <CoreAudio/AudioServer.h>

#include <mutex>
#include <utility>

namespace {

// Guards installedServer and is held only to read or swap that pointer, never while a server
// method runs.
std::mutex serverMutex;
std::shared_ptr<coreaudio::AudioServer> installedServer;

} // namespace

namespace coreaudio {

void installAudioServer(std::shared_ptr<AudioServer> server) {
    // Holds the old server outside the lock's scope. Its reference drops when the function
    // returns, after the lock is released, so a server destroyed here never runs its destructor
    // while serverMutex is held.
    std::shared_ptr<AudioServer> previous;
    {
        std::lock_guard lock(serverMutex);
        previous = std::exchange(installedServer, std::move(server));
    }
}

std::shared_ptr<AudioServer> audioServer() {
    // Returns a copy rather than the stored pointer, so the caller's reference outlives a later
    // install.
    std::lock_guard lock(serverMutex);
    return installedServer;
}

} // namespace coreaudio

Boolean AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress) {
    auto server = coreaudio::audioServer();
    // No server and a null address both answer false, which the Boolean result cannot tell apart
    // from a missing property.
    if (!server || inAddress == nullptr)
        return false;
    return server->hasProperty(inObjectID, *inAddress);
}

OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                       Boolean* outIsSettable) {
    auto server = coreaudio::audioServer();
    if (!server)
        return kAudioHardwareNotRunningError;
    if (inAddress == nullptr || outIsSettable == nullptr)
        return kAudioHardwareIllegalOperationError;
    return server->isPropertySettable(inObjectID, *inAddress, outIsSettable);
}

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32* outDataSize) {
    auto server = coreaudio::audioServer();
    if (!server)
        return kAudioHardwareNotRunningError;
    // A qualifier size of zero lets the qualifier pointer be null, but a non-zero size with no
    // pointer is refused. For example, size 4 with a null pointer gives
    // kAudioHardwareIllegalOperationError.
    if (inAddress == nullptr || outDataSize == nullptr || (inQualifierDataSize > 0 && !inQualifierData))
        return kAudioHardwareIllegalOperationError;
    return server->getPropertyDataSize(inObjectID, *inAddress, inQualifierDataSize, inQualifierData,
                                       outDataSize);
}

OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData,
                                    UInt32* ioDataSize, void* outData) {
    auto server = coreaudio::audioServer();
    if (!server)
        return kAudioHardwareNotRunningError;
    // outData may be null only when *ioDataSize is 0 on entry.
    if (inAddress == nullptr || ioDataSize == nullptr || (*ioDataSize > 0 && outData == nullptr) ||
        (inQualifierDataSize > 0 && !inQualifierData))
        return kAudioHardwareIllegalOperationError;
    return server->getPropertyData(inObjectID, *inAddress, inQualifierDataSize, inQualifierData, ioDataSize,
                                   outData);
}

OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData,
                                    UInt32 inDataSize, const void* inData) {
    auto server = coreaudio::audioServer();
    if (!server)
        return kAudioHardwareNotRunningError;
    // Same rule as for reads: a zero inDataSize allows a null inData.
    if (inAddress == nullptr || (inDataSize > 0 && inData == nullptr) ||
        (inQualifierDataSize > 0 && !inQualifierData))
        return kAudioHardwareIllegalOperationError;
    return server->setPropertyData(inObjectID, *inAddress, inQualifierDataSize, inQualifierData, inDataSize,
                                   inData);
}

OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID,
                                             const AudioObjectPropertyAddress* inAddress,
                                             dispatch_queue_t inDispatchQueue,
                                             AudioObjectPropertyListenerBlock inListener) {
    auto server = coreaudio::audioServer();
    if (!server)
        return kAudioHardwareNotRunningError;
    // Refuses both a null block and a block holding an empty function, since the server would have
    // nothing to call.
    if (inAddress == nullptr || !inListener || !*inListener)
        return kAudioHardwareIllegalOperationError;
    return server->addPropertyListener(inObjectID, *inAddress, inDispatchQueue, std::move(inListener));
}

OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID,
                                                const AudioObjectPropertyAddress* inAddress,
                                                dispatch_queue_t inDispatchQueue,
                                                AudioObjectPropertyListenerBlock inListener) {
    auto server = coreaudio::audioServer();
    if (!server)
        return kAudioHardwareNotRunningError;
    // Only a null block is refused here. Removal matches the registered shared object, so the
    // function inside it is not examined.
    if (inAddress == nullptr || !inListener)
        return kAudioHardwareIllegalOperationError;
    return server->removePropertyListener(inObjectID, *inAddress, inDispatchQueue, std::move(inListener));
}

OSStatus AudioDeviceCreateIOProcID(AudioObjectID inDevice, AudioDeviceIOProc inProc, void* inClientData,
                                   AudioDeviceIOProcID* outIOProcID) {
    auto server = coreaudio::audioServer();
    if (!server)
        return kAudioHardwareNotRunningError;
    // A null procedure or out pointer is refused before the server sees the call.
    if (inProc == nullptr || outIOProcID == nullptr)
        return kAudioHardwareIllegalOperationError;
    return server->createIOProcID(inDevice, inProc, inClientData, outIOProcID);
}

OSStatus AudioDeviceDestroyIOProcID(AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID) {
    auto server = coreaudio::audioServer();
    if (!server)
        return kAudioHardwareNotRunningError;
    // The ID goes to the server unchecked, as it does in AudioDeviceStart and AudioDeviceStop; for
    // Start, a null ID starts the hardware without a procedure.
    return server->destroyIOProcID(inDevice, inIOProcID);
}

OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID) {
    auto server = coreaudio::audioServer();
    if (!server)
        return kAudioHardwareNotRunningError;
    return server->startDevice(inDevice, inProcID);
}

OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID) {
    auto server = coreaudio::audioServer();
    if (!server)
        return kAudioHardwareNotRunningError;
    return server->stopDevice(inDevice, inProcID);
}
