// One extra device of the driver as the list property and the storage hold it.
#pragma once

#include <string>

namespace tolvi_bridge {

struct Entry {
    std::string uid;  // UTF-8, "com.tolvi.audiobridge.device." followed by at least one byte
    std::string name; // UTF-8, 1 to 64 bytes

    friend bool operator==(const Entry&, const Entry&) = default;
};

} // namespace tolvi_bridge
