// Self-removal: the confirmation, then the removal of the program, its receipt, its login item, its
// preferences and the user's virtual devices, and unless the other product needs it the driver, with
// a restart of the audio server. The file removals run as one shell command with administrator rights.
// Only a program that lies on the Mac (inside its root) is removed; a copy that runs from elsewhere
// stays, and the user is told where it is.
#include "RouterAppDelegate.h"

#include "MainWindow.h"
#include "ShellTexts.h"
#include "UninstallCommand.h"

#include "Preferences.h"
#include "VirtualDevices.h"

#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFRef.h>
#include <Foundation/NSAppleScript.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSProcessInfo.h>
#include <ServiceManagement/SMAppService.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace shell {
namespace {

QString qtext(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

long errorNumber(CFDictionaryRef info) {
    long number = 0;
    const void* value = info != nullptr ? CFDictionaryGetValue(info, NSAppleScriptErrorNumber) : nullptr;
    if (value != nullptr && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongType, &number);
    return number;
}

// Whether `path` lies inside `root`, after "..", "." and links; nothing lies inside no root.
bool liesWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
    if (root.empty())
        return false;
    std::error_code pathError, rootError;
    const std::filesystem::path inner = std::filesystem::weakly_canonical(path, pathError);
    const std::filesystem::path outer = std::filesystem::weakly_canonical(root, rootError);
    if (pathError || rootError)
        return false;
    const auto [rootEnd, pathAt] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return rootEnd == outer.end() && pathAt != inner.end();
}

} // namespace

router::Alert RouterAppDelegate::uninstallConfirmation(const std::vector<audiocore::VirtualDevice>& devices,
                                                       bool otherProductInstalled) {
    std::string text(ShellTexts::uninstallRemovesApp);
    if (!devices.empty()) {
        std::string names;
        for (const auto& device : devices)
            names += (names.empty() ? "" : ", ") + device.name;
        text += "\n\n" + ShellTexts::uninstallDeletesDevices(names);
    }
    text += "\n\n" + std::string(otherProductInstalled ? ShellTexts::driverStays : ShellTexts::driverRemoved);
    return router::Alert{qtext(ShellTexts::uninstallQuestion),
                         QString::fromStdString(text),
                         {qtext(ShellTexts::uninstallButton), qtext(ShellTexts::cancelButton)},
                         true,
                         true};
}

void RouterAppDelegate::uninstall() {
    const bool otherProduct = NSWorkspace::sharedWorkspace()
                                  .URLForApplicationWithBundleIdentifier(otherProductBundleID)
                                  .has_value();
    const std::vector<audiocore::VirtualDevice> devices = audiocore::VirtualDevices::list();
    const router::Alert confirmation = uninstallConfirmation(devices, otherProduct);
    application_.activateIgnoringOtherApps();
    if (alert(confirmation) != 0)
        return;
    finishUninstall(devices, otherProduct);
}

void RouterAppDelegate::finishUninstall(const std::vector<audiocore::VirtualDevice>& devices,
                                        bool otherProductInstalled) {
    model_->engine().stop();
    for (const auto& device : devices) {
        try {
            audiocore::VirtualDevices::deleteDevice(device.uid);
        } catch (const std::exception&) {
            // What cannot be deleted goes with the driver, or stays for the user to delete.
        }
    }
    if (loginItemsSupported())
        SMAppService::mainApp().unregisterAndReturnError(nullptr);

    // Only the program on this Mac is removed: a copy that runs from elsewhere (a build folder) is not
    // the installed one, and nothing outside the Mac's root may go.
    const std::string bundle = bundlePath();
    const bool outside = !bundle.empty() && !liesWithin(bundle, environment_.systemRoot);
    UninstallCommand::Plan plan;
    plan.bundlePath = outside ? std::string() : bundle;
    plan.driverStays = otherProductInstalled;
    plan.systemRoot = environment_.systemRoot;
    const std::string source = UninstallCommand::administratorScript(
        UninstallCommand::command(plan), ShellTexts::uninstallPrompt(otherProductInstalled));
    bool failed = false;
    if (const auto script = NSAppleScript::withSource(source)) {
        CFDictionaryRef info = nullptr;
        if (!script->executeAndReturnError(&info)) {
            const cf::Ref<CFDictionaryRef> failure(info);
            if (errorNumber(failure.get()) == NSAppleScriptUserCanceledError) {
                model_->engine().start();
                return;
            }
            failed = true;
        }
    }
    if (failed || outside) {
        const std::string finish =
            outside ? ShellTexts::programOutsideMac(std::filesystem::path(bundle).lexically_normal().string())
                    : std::string(ShellTexts::moveToTrash);
        alert(router::Alert{
            qtext(ShellTexts::couldNotRemoveEverything), QString::fromStdString(finish), {}, false, true});
    }
    removePreferences();
    if (environment_.exit) {
        environment_.exit(0);
        return;
    }
    // At once: no shutdown, no final save of a patch that is gone.
    std::fflush(nullptr);
    std::_Exit(0);
}

std::string RouterAppDelegate::bundlePath() const {
    const std::string path = environment_.bundlePath.value_or(NSBundle::mainBundle().bundlePath());
    // Only a bundle is removed: a program that runs without one would otherwise take its whole folder.
    return std::filesystem::path(path).extension() == ".app" ? path : std::string();
}

void RouterAppDelegate::removePreferences() {
    // The window's frame would only be kept in memory now; it need not be kept at all.
    if (window_)
        window_->setFrameAutosaveName(QString());
    // With its lock and any temporaries, and its folder when nothing else is in it. Nothing writes the
    // file back afterwards.
    preferences_->remove();
}

} // namespace shell
