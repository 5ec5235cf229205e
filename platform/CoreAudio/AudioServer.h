// The audio server behind the HAL calls. The HAL client functions of this library only forward to the
// server installed in the process; the simulated host is one.
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <memory>

namespace coreaudio {

class AudioServer {
public:
    virtual ~AudioServer() = default;

    virtual Boolean hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) = 0;
    virtual OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                        Boolean* outIsSettable) = 0;
    virtual OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         UInt32 qualifierSize, const void* qualifier, UInt32* outSize) = 0;
    virtual OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     UInt32 qualifierSize, const void* qualifier, UInt32* ioSize,
                                     void* outData) = 0;
    virtual OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     UInt32 qualifierSize, const void* qualifier, UInt32 size,
                                     const void* data) = 0;
    virtual OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         dispatch_queue_t queue, AudioObjectPropertyListenerBlock block) = 0;
    virtual OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                            dispatch_queue_t queue,
                                            AudioObjectPropertyListenerBlock block) = 0;
    virtual OSStatus createIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                                    AudioDeviceIOProcID* outID) = 0;
    virtual OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID id) = 0;
    virtual OSStatus startDevice(AudioObjectID device, AudioDeviceIOProcID id) = 0;
    virtual OSStatus stopDevice(AudioObjectID device, AudioDeviceIOProcID id) = 0;
};

// Installs the server that the HAL calls reach; null uninstalls it. Calls already inside the old server
// finish there (they hold a reference).
void installAudioServer(std::shared_ptr<AudioServer> server);

// The installed server, or null.
std::shared_ptr<AudioServer> audioServer();

} // namespace coreaudio
