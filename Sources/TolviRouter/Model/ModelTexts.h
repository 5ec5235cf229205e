// The model's texts that more than one part of it uses, and every message it shows, in one place.
// The names of devices and apps in a message pass through shownName(), as every name the window shows.
#pragma once

#include "ShownName.h"

#include <string>
#include <string_view>

namespace router::ModelTexts {

inline std::string shown(const std::string& name) {
    return shownName(name).toStdString();
}

inline constexpr std::string_view bridgeName = "TOLVI Audio Bridge";
inline constexpr std::string_view unlistedDeviceName = "virtual device";

inline std::string missingDevice(const std::string& name) {
    return shown(name) + " is not connected, so it was left out.";
}
inline std::string couldNotAdd(const std::string& device, const std::string& error) {
    return "Could not add " + shown(device) + ": " + error;
}
inline std::string appDeviceMissing(const std::string& app) {
    return "The virtual device for " + shown(app) +
           " did not appear. Check that the TOLVI Audio Bridge driver is installed.";
}
inline std::string deviceNotYetShown(const std::string& device) {
    return shown(device) + " was created but did not appear yet. It shows up in Add output in a moment.";
}
inline std::string defaultInputRefused(const std::string& device) {
    return "Could not change the Mac's input. Choose " + shown(device) +
           " in System Settings \u203a Sound \u203a Input.";
}
inline std::string recordingNotStarted(const std::string& error) {
    return "Could not start recording: " + error;
}
inline std::string recordingNotFinished(const std::string& error) {
    return "Finishing the recording reported: " + error;
}
inline std::string patchNotSaved(const std::string& file) {
    return "The patch could not be saved in " + file +
           ". Check that the disk has free space and that the folder can be written.";
}

} // namespace router::ModelTexts
