// The simulated Mac that the program runs on, started in the program's own process: the world of a
// world file or the lively built-in one, with its file-system root holding the installed program under
// Applications and the driver in the audio server's plug-in folder.
#pragma once

#include <host/World.h>

#include <filesystem>
#include <optional>

namespace shell {

struct LaunchOptions;

class HostSession {
public:
    // Starts the host. Throws host::WorldError or std::runtime_error with a text for the user.
    HostSession(const LaunchOptions& options, const std::filesystem::path& bundlePath);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Empty when the simulated Mac has no file system (no driver).
    const std::filesystem::path& root() const { return root_; }

    // The built-in Mac of a newcomer: the standard devices and apps, one app playing music, one
    // recording from TOLVI Audio Bridge, the microphone and system audio allowed.
    static host::World livelyWorld();
    // The root a program at `bundlePath` lies in: the folder that holds Applications/X.app; none
    // elsewhere.
    static std::optional<std::filesystem::path> rootOf(const std::filesystem::path& bundlePath);

private:
    std::filesystem::path root_;
};

} // namespace shell
