// The names of the notifications the window posts and observes on the notification centre, all on the
// main thread. A part of the window that has no hold on another asks it for something this way.
//
// "Rename device…" on an output card posts renameVirtualDeviceNotification with the device's UID as a
// std::string object; the sheets' presenter observes it and opens the naming sheet.
#pragma once

#include <string_view>

namespace router {

inline constexpr std::string_view renameVirtualDeviceNotification = "TOLVIRouterRenameVirtualDevice";

} // namespace router
