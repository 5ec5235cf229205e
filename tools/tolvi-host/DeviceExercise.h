// Runs every device for a while through I/O procedures: plays a quiet tone into each output, measures
// each input, and prints the levels once a second.
#pragma once

#include <ostream>

namespace tolvihost {

class DeviceExercise {
public:
    // Returns false when a device could not be started.
    static bool run(std::ostream& out, double seconds);
};

} // namespace tolvihost
