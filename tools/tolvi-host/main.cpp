// tolvi-host: the simulated Mac on its own. Without arguments it lists the built-in world's devices,
// runs them for a few seconds printing levels, and exits.
#include "DeviceExercise.h"
#include "DeviceReport.h"
#include "InputRecorder.h"
#include "TerminalText.h"

#include <host/Host.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

const char* usage = R"(Usage: tolvi-host [options]

Runs the simulated host alone and talks to it through the HAL calls, as a client would.
Without options: lists the devices of the built-in world with their properties, runs every device
for 3 seconds (a quiet tone plays into each output) printing input and output levels, and exits.

Options:
  --world FILE        use the devices of a world file (JSON, see platform/host/README.md)
  --root DIR          the file-system root: load the driver plug-ins of DIR/Library/Audio/Plug-Ins/HAL
                      and list their devices with the others
  --list              only list the devices and exit
  --seconds N         how long to run or record (default 3)
  --record UID        record the input of the device with this UID into a WAV file
  --out FILE          the WAV file for --record (default recording.wav)
  --help              show this text
)";

// Succeeds only when strtod consumes the whole text and the value lies in (0, 3600]: "2.5" passes,
// "2s" stops at 's' and fails, and "" parses as 0 and fails the lower bound. `seconds` is
// overwritten even on failure, but main then exits at once.
bool parseSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && seconds > 0 && seconds <= 3600;
}

} // namespace

// Exit status 2 is for bad arguments or a bad root, and 1 is for a world that fails to load or
// start, or a failed record, report or run.
int main(int argc, char** argv) {
    std::string worldPath, rootPath, recordUID, outPath = "recording.wav";
    double seconds = 3;
    bool listOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Pre-increments `i` so the consumed value is not read again as an option. It yields null
        // only when the option is the last argument, so "--world --list" takes "--list" as the
        // path.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            return 0;
        } else if (arg == "--list") {
            listOnly = true;
        } else if (arg == "--world" || arg == "--root" || arg == "--record" || arg == "--out" ||
                   arg == "--seconds") {
            const char* v = value();
            if (v == nullptr) {
                std::cerr << "tolvi-host: " << arg << " needs a value\n" << usage;
                return 2;
            }
            if (arg == "--world")
                worldPath = v;
            else if (arg == "--root")
                rootPath = v;
            else if (arg == "--record")
                recordUID = v;
            else if (arg == "--out")
                outPath = v;
            else if (!parseSeconds(v, seconds)) {
                std::cerr << "tolvi-host: --seconds needs a number above 0 and at most 3600\n";
                return 2;
            }
        } else {
            std::cerr << "tolvi-host: unknown option " << arg << "\n" << usage;
            return 2;
        }
    }

    // The root is checked before any world is loaded or the host started, so a bad root exits with
    // 2 and nothing to stop.
    if (!rootPath.empty())
        if (const std::string problem = host::World::rootProblem(rootPath); !problem.empty()) {
            std::cerr << "tolvi-host: " << problem << "\n";
            return 2;
        }
    try {
        host::World world = worldPath.empty() ? host::World::builtIn() : host::World::load(worldPath);
        // Assigned after loading, so the host always starts with the command line's root, even
        // when it is empty.
        world.root = rootPath;
        host::Host::start(world);
    } catch (const std::exception& e) {
        // A world's error quotes its UIDs and names.
        std::cerr << "tolvi-host: " << tolvihost::terminalText(e.what()) << "\n";
        return 1;
    }
    int status = 0;
    // Recording replaces both the report and the run, so --list has no effect alongside --record.
    if (!recordUID.empty()) {
        const std::string error = tolvihost::InputRecorder::record(recordUID, seconds, outPath);
        if (error.empty()) {
            std::cout << "Recorded " << seconds << " s of " << tolvihost::terminalText(recordUID) << " into "
                      << outPath << "\n";
        } else {
            std::cerr << "tolvi-host: " << error << "\n";
            status = 1;
        }
    } else if (!tolvihost::DeviceReport::print(std::cout)) {
        std::cerr << "tolvi-host: the device list cannot be read\n";
        status = 1;
    } else if (!listOnly && !tolvihost::DeviceExercise::run(std::cout, seconds)) {
        status = 1;
    }
    // Reached on every path once the host has started, so failures set `status` instead of
    // returning early.
    host::Host::stop();
    return status;
}
