// Self-removal: the confirmation, then the removal of the program, its receipt, its login item, its
// preferences and the user's virtual devices, and unless the other product needs it the driver, with
// a restart of the audio server. The file removals run as one shell command with administrator rights.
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

    UninstallCommand::Plan plan;
    plan.bundlePath = bundlePath();
    plan.driverStays = otherProductInstalled;
    plan.systemRoot = environment_.systemRoot;
    const std::string source = UninstallCommand::administratorScript(
        UninstallCommand::command(plan), ShellTexts::uninstallPrompt(otherProductInstalled));
    if (const auto script = NSAppleScript::withSource(source)) {
        CFDictionaryRef info = nullptr;
        if (!script->executeAndReturnError(&info)) {
            const cf::Ref<CFDictionaryRef> failure(info);
            if (errorNumber(failure.get()) == NSAppleScriptUserCanceledError) {
                model_->engine().start();
                return;
            }
            alert(router::Alert{qtext(ShellTexts::couldNotRemoveEverything),
                                qtext(ShellTexts::moveToTrash),
                                {},
                                false,
                                true});
        }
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
    // Nothing may write a frame or a flag back after the file is gone.
    if (window_)
        window_->setFrameAutosaveName(QString());
    const std::filesystem::path file = preferences_->file();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::filesystem::remove(file.string() + ".lock", ignored);
    // Its folder too, when nothing else is in it.
    std::filesystem::remove(file.parent_path(), ignored);
}

} // namespace shell
