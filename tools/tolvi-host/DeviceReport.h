// Prints every device of the HAL with its properties, read through the HAL calls.
#pragma once

#include <ostream>

namespace tolvihost {

class DeviceReport {
public:
    // Returns false when the device list cannot be read.
    static bool print(std::ostream& out);
};

} // namespace tolvihost
