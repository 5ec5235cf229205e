/*
 * Runs the simulated host for the lifetime of a HostSession and stops it in the destructor. The
 * constructor picks the world first: a loaded file, or the lively built-in one. It then picks the
 * root: the option, else the one derived from the bundle path. It checks a non-empty root and
 * starts the host only after that check passes.
 */
#include "HostSession.h"

#include "LaunchOptions.h"

#include <host/Host.h>

#include <stdexcept>

namespace shell {

host::World HostSession::livelyWorld() {
    host::World world = host::World::builtIn();
    for (host::AppConfig& app : world.apps) {
        if (app.bundleID == "com.example.Music") {
            app.playing = true;
        } else if (app.bundleID == "com.example.VideoCall") {
            app.recordDevice = "com.tolvi.audiobridge.device";
            app.recording = true;
        }
    }
    world.permissions.microphone = AVAuthorizationStatusAuthorized;
    world.permissions.systemAudioRecording = true;
    return world;
}

std::optional<std::filesystem::path> HostSession::rootOf(const std::filesystem::path& bundlePath) {
    const std::filesystem::path folder = bundlePath.parent_path();
    // Example: /Users/x/Applications/Router.app gives /Users/x; /Users/x/Router.app, or a path not
    // ending in .app, gives none.
    if (bundlePath.extension() != ".app" || folder.filename() != "Applications")
        return std::nullopt;
    return folder.parent_path();
}

HostSession::HostSession(const LaunchOptions& options, const std::filesystem::path& bundlePath) {
    host::World world = options.world ? host::World::load(options.world->string()) : livelyWorld();
    if (options.root)
        root_ = *options.root;
    else if (auto root = rootOf(bundlePath))
        root_ = *root;
    // An empty root is not checked and goes into the world as it is, a host without a file system;
    // a non-empty root with a problem throws before the host starts.
    if (!root_.empty())
        if (const std::string problem = host::World::rootProblem(root_); !problem.empty())
            throw std::runtime_error(problem);
    world.root = root_;
    host::Host::start(world);
}

HostSession::~HostSession() {
    host::Host::stop();
}

} // namespace shell
