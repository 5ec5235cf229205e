// What the driver asks its owner to do for the server's driver-wide requests.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

namespace aspl {

class DriverRequestHandler {
public:
    virtual ~DriverRequestHandler() = default;

    // Server thread, once: the server initialised the driver and its host interface (and with it the
    // storage) is known. A failure status fails the initialisation. Default: success.
    virtual OSStatus OnInitialize() { return noErr; }
};

} // namespace aspl
