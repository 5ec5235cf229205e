// Records a device's input for some seconds into a WAV file through the HAL output unit, the way the
// engine's capture does: an input unit whose input callback pulls each block with AudioUnitRender.
#pragma once

#include <string>

namespace tolvihost {

class InputRecorder {
public:
    // Returns an empty string on success, otherwise what went wrong, for the user.
    static std::string record(const std::string& uid, double seconds, const std::string& path);
};

} // namespace tolvihost
