/*
 * Parses the command line into LaunchOptions and holds the usage text shown for --help.
 */
#include "LaunchOptions.h"

#include <AppKit/NSAppleEventManager.h>
#include <host/World.h>

namespace shell {

const char* LaunchOptions::usage() {
    return R"(Usage: TOLVI Router [--world FILE] [--root DIR]

Starts TOLVI Router on the simulated Mac that it carries: its audio server, devices, apps and
permissions. When TOLVI Router already runs, its window is shown instead.

Options:
  --world FILE   the simulated Mac's devices, apps and permissions (JSON, see platform/host/README.md);
                 without it a built-in Mac where one app plays sound and one records from TOLVI Audio
                 Bridge
  --root DIR     the simulated Mac's file-system root, with the driver in Library/Audio/Plug-Ins/HAL;
                 without it the folder that holds Applications/TOLVI Router.app, when the program lies
                 there
  --help         show this text

Environment: TOLVI_ROUTER_AUTOTEST=FILE runs the self-test and writes its report to FILE;
TOLVI_ROUTER_SNAPSHOT=FILE.png writes pictures of the open windows 5 s after start-up.
TOLVI_ROUTER_WIDGETS=FILE writes where the windows' widgets are on the screen to FILE every 0.1 s.
)";
}

std::optional<LaunchOptions> LaunchOptions::parse(int argc, char** argv, std::string& error) {
    LaunchOptions options;
    // Every argument, including the program path at index 0, is kept for the launch event before
    // any is interpreted.
    for (int i = 0; i < argc; ++i)
        options.arguments.emplace_back(argv[i]);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == appkit::loginItemLaunchArgument) {
            options.loginItem = true;
        } else if (arg == "--world" || arg == "--root") {
            // A value option consumes the next argument, and as the last argument it fails.
            // Example: "--world a.json --root" sets the world, then fails with "--root needs a
            // value". Repeating an option keeps its last value.
            if (i + 1 == argc) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            (arg == "--world" ? options.world : options.root) = std::filesystem::path(argv[++i]);
            // Only the root is checked here, so a bad --root is reported while parsing; the world
            // file is only read when the host session loads it.
            if (arg == "--root")
                if (error = host::World::rootProblem(*options.root); !error.empty())
                    return std::nullopt;
        } else if (arg.rfind("--", 0) == 0) {
            // Unknown double-dash options fail; any other argument, such as Qt's one-dash options,
            // is skipped and left for Qt.
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    return options;
}

} // namespace shell
