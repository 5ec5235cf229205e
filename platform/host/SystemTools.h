// The simulated Mac's own command-line tools, installed into the host's root where the Mac keeps them:
// usr/sbin/pkgutil (forgets package receipts in var/db/receipts), usr/bin/pgrep and usr/bin/killall
// (know one process: the audio server, coreaudiod) and bin/launchctl (restarts the audio server's
// service). They act on the simulated Mac only, through the files of AudioServerJob, and never on a
// process of the machine that runs the host.
#pragma once

#include <filesystem>

namespace host::SystemTools {

// Writes the tools (replacing older copies) and makes var/db/receipts. Throws std::runtime_error when
// a file cannot be written.
void install(const std::filesystem::path& root);

// Where a package receipt is kept: <root>/var/db/receipts/<identifier>.plist (and .bom).
std::filesystem::path receipt(const std::filesystem::path& root, const std::string& identifier);

} // namespace host::SystemTools
