// Every text the program's shell shows or writes, in one place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::ShellTexts {

inline constexpr std::string_view appName = "TOLVI Router";
inline constexpr std::string_view windowTitle = "TOLVI Router";
inline constexpr std::string_view frameAutosaveName = "TOLVI Router main window";

// The menu-bar item and its menu.
inline constexpr std::string_view statusTooltip = "TOLVI Router";
inline constexpr std::string_view nothingConnected = "TOLVI Router \u2014 nothing connected";
inline std::string connections(long count) {
    return "TOLVI Router \u2014 " + std::to_string(count) + " connection" + (count == 1 ? "" : "s");
}
inline constexpr std::string_view outputsHeading = "Outputs (click to mute)";
inline constexpr std::string_view checkForUpdates = "Check for Updates\u2026";
inline constexpr std::string_view openWindow = "Open TOLVI Router";
inline constexpr std::string_view openAtLogin = "Open at Login";
inline constexpr std::string_view openAtLoginNeedsNewerSystem = "Needs macOS 13 or later";
inline constexpr std::string_view uninstall = "Uninstall TOLVI Router\u2026";
inline constexpr std::string_view quit = "Quit TOLVI Router";
inline std::string loginItemFailed(const std::string& reason) {
    return "Could not change Open at Login: " + reason;
}

// A launch found the settings file in use by a program of another session, which it cannot reach.
inline std::string settingsInUse(const std::string& file, std::optional<long> process) {
    return "TOLVI Router is already running with the settings in " + file +
           (process ? " (process " + std::to_string(*process) + ")" : std::string()) +
           ", in another session. Quit it there first: two programs with the same settings would save "
           "over each other's patch.";
}

// The program quit, and its last save of the settings failed: `reason` is the system's.
inline std::string settingsNotSaved(const std::string& file, const std::string& reason) {
    return "The patch and settings could not be saved in " + file + (reason.empty() ? "" : ": " + reason) +
           ".";
}

// Where the program went when the window closed on a desktop without a menu-bar (tray) area.
inline constexpr std::string_view stillRunning = "TOLVI Router keeps routing sound";
inline constexpr std::string_view stillRunningDetail =
    "Its window is closed, but the sound keeps flowing. Open TOLVI Router again to bring the window back; "
    "quit it from the window's TOLVI Router menu.";

// Self-removal.
inline constexpr std::string_view otherProductName = "Quandel Pro";
inline constexpr std::string_view uninstallQuestion = "Uninstall TOLVI Router?";
inline constexpr std::string_view uninstallRemovesApp = "TOLVI Router and its settings are removed.";
inline std::string uninstallDeletesDevices(const std::string& names) {
    return "Its virtual devices (" + names +
           ") are deleted; apps that use them as a microphone will need another one.";
}
inline constexpr std::string_view driverStays =
    "The TOLVI Audio Bridge driver stays, because Quandel Pro uses it.";
inline constexpr std::string_view driverRemoved =
    "The TOLVI Audio Bridge driver is removed too; macOS asks for "
    "your password, and sound pauses for a few seconds.";
inline constexpr std::string_view uninstallButton = "Uninstall";
inline constexpr std::string_view cancelButton = "Cancel";
inline std::string uninstallPrompt(bool driverStays) {
    return std::string("TOLVI Router wants to remove itself") + (driverStays ? "" : " and its audio driver") +
           ".";
}
inline constexpr std::string_view couldNotRemoveEverything = "TOLVI Router could not remove everything";
inline constexpr std::string_view moveToTrash = "Move TOLVI Router from Applications to the Trash to finish.";
// The program runs from a folder outside the Mac it removes itself from (a copy in a build folder).
inline std::string programOutsideMac(const std::string& path) {
    return "TOLVI Router stays in " + path +
           ", because it lies outside this Mac. Move it to the Trash to finish.";
}

// The self-test's report.
inline constexpr std::string_view neverDelivered =
    "system source never delivered audio within 2 minutes (permission not granted?)";

// Updates.
inline constexpr std::string_view updateWindowTitle = "Software Update";
inline constexpr std::string_view updateAvailable = "A new version of TOLVI Router is available";
inline std::string updateVersions(const std::string& available, const std::string& current) {
    return "TOLVI Router " + available + " is available. You have " + current + ".";
}
inline constexpr std::string_view whatIsNew = "What\u2019s new";
inline constexpr std::string_view downloadButton = "Download\u2026";
inline constexpr std::string_view laterButton = "Later";
inline constexpr std::string_view upToDate = "TOLVI Router is up to date";
inline std::string newestVersion(const std::string& current) {
    return "Version " + current + " is the newest version.";
}
inline constexpr std::string_view updateCheckFailed = "Could not check for updates";

} // namespace shell::ShellTexts
