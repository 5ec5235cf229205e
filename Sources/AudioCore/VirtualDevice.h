// One of the user's extra devices of the driver, as the application sees it: a UID that never changes
// and a name. Lists in the window tell records apart by the UID; two records are equal only when both
// fields are equal.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace audiocore {

struct VirtualDevice {
    std::string uid;
    std::string name;

    friend bool operator==(const VirtualDevice&, const VirtualDevice&) = default;
};

} // namespace audiocore

template <>
struct std::hash<audiocore::VirtualDevice> {
    std::size_t operator()(const audiocore::VirtualDevice& device) const noexcept {
        const std::size_t u = std::hash<std::string>{}(device.uid);
        return u ^ (std::hash<std::string>{}(device.name) + 0x9e3779b97f4a7c15ull + (u << 6) + (u >> 2));
    }
};
