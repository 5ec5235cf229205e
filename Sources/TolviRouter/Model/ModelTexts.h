// The model's texts that more than one part of it uses, and every message it shows, in one place.
#pragma once

#include <string>
#include <string_view>

namespace router::ModelTexts {

inline constexpr std::string_view bridgeName = "TOLVI Audio Bridge";
inline constexpr std::string_view unlistedDeviceName = "virtual device";

inline std::string missingDevice(const std::string& name) {
    return name + " is not connected, so it was left out.";
}
inline std::string couldNotAdd(const std::string& device, const std::string& error) {
    return "Could not add " + device + ": " + error;
}
inline std::string appDeviceMissing(const std::string& app) {
    return "The virtual device for " + app +
           " did not appear. Check that the TOLVI Audio Bridge driver is installed.";
}
inline std::string deviceNotYetShown(const std::string& device) {
    return device + " was created but did not appear yet. It shows up in Add output in a moment.";
}
inline std::string defaultInputRefused(const std::string& device) {
    return "Could not change the Mac's input. Choose " + device +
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
