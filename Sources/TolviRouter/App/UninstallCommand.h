// The shell command that removes the program from the Mac, and the script that runs it with
// administrator rights. Nothing in the command comes from outside the program but the bundle's path
// and the system's root, and both go in as single shell words, so any path (spaces, quotes, dollar
// signs, backslashes) reaches the removal unchanged.
//
// The Mac's fixed locations (the plug-in folder, the package receipts, the system's tools) are taken
// under `systemRoot`: "/" on a Mac, the simulated host's root here. Without a root (a simulated Mac
// with no file system) the command touches no fixed location and no process at all: nothing of the
// machine that runs the program may stand in for them. Tools are called by full path: a command that
// runs with administrator rights must not depend on whatever PATH holds.
#pragma once

#include <filesystem>
#include <string>

namespace shell::UninstallCommand {

inline constexpr const char* appReceipt = "com.tolvi.router";
inline constexpr const char* driverReceipt = "com.tolvi.audiobridge.driver.pkg";
inline constexpr const char* driverBundle = "Library/Audio/Plug-Ins/HAL/TolviAudioBridge.driver";

struct Plan {
    // The program's bundle; left alone when empty (the program does not run from a bundle).
    std::string bundlePath;
    // The other product that uses the driver is installed: the driver stays.
    bool driverStays = false;
    std::filesystem::path systemRoot; // empty: none
};

// One shell word: the text in single quotes, each single quote in it written as '\''.
std::string shellWord(const std::string& text);

// Removes the bundle and forgets its receipt; unless the driver stays, removes the driver and its
// receipt and restarts the audio server (asked to quit; if the same process still runs 2 s later, the
// service is restarted; if it still runs 2 s after that, it is killed). Ends with a step that always
// succeeds, so one failed step does not fail the whole.
std::string command(const Plan& plan);

// A string literal of the scripting facility: every backslash and double quote preceded by a backslash.
std::string scriptLiteral(const std::string& text);

// The script that runs `command` with administrator privileges, showing `prompt`.
std::string administratorScript(const std::string& command, const std::string& prompt);

} // namespace shell::UninstallCommand
