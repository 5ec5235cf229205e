// One client of a device: a process's connection to it, as the server reported it.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <string>
#include <sys/types.h>

namespace aspl {

struct Client {
    UInt32 ClientID = 0;
    pid_t ProcessID = 0;
    bool IsNativeEndian = true;
    // Empty when the server gave none.
    std::string BundleID;
};

} // namespace aspl
