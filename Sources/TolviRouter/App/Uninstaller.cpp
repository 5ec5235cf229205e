// Self-removal (see Uninstaller.h).
#include "Uninstaller.h"

#include "ShellTexts.h"
#include "StatusMenu.h"
#include "UninstallCommand.h"

#include "Preferences.h"
#include "RouterModel.h"
#include "ShownName.h"
#include "VirtualDevices.h"

#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFRef.h>
#include <Foundation/NSAppleScript.h>
#include <Foundation/NSBundle.h>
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

Uninstaller::Uninstaller(router::RouterModel& model, Application& application,
                         const RouterAppEnvironment& environment, Window window)
    : model_(model)
    , application_(application)
    , environment_(environment)
    , window_(std::move(window)) {}

router::Alert Uninstaller::confirmation(const std::vector<audiocore::VirtualDevice>& devices,
                                        bool otherProductInstalled) {
    std::string text(ShellTexts::uninstallRemovesApp);
    if (!devices.empty()) {
        std::string names;
        for (const auto& device : devices)
            names += (names.empty() ? "" : ", ") + router::shownName(device.name).toStdString();
        text += "\n\n" + ShellTexts::uninstallDeletesDevices(names);
    }
    text += "\n\n" + std::string(otherProductInstalled ? ShellTexts::driverStays : ShellTexts::driverRemoved);
    return router::Alert{qtext(ShellTexts::uninstallQuestion),
                         QString::fromStdString(text),
                         {qtext(ShellTexts::uninstallButton), qtext(ShellTexts::cancelButton)},
                         true,
                         true};
}

void Uninstaller::uninstall() {
    const bool otherProduct = NSWorkspace::sharedWorkspace()
                                  .URLForApplicationWithBundleIdentifier(otherProductBundleID)
                                  .has_value();
    // The devices as the driver has them now: the list the model last read may be a moment old.
    model_.refreshVirtualDevices();
    const std::vector<audiocore::VirtualDevice> devices = model_.virtualDevices();
    application_.activateIgnoringOtherApps();
    if (window_.alert(confirmation(devices, otherProduct)) != 0)
        return;
    finishUninstall(devices, otherProduct);
}

void Uninstaller::finishUninstall(const std::vector<audiocore::VirtualDevice>& devices,
                                  bool otherProductInstalled) {
    model_.engine().stop();
    for (const auto& device : devices) {
        try {
            audiocore::VirtualDevices::deleteDevice(device.uid);
        } catch (const std::exception&) {
            // What cannot be deleted goes with the driver, or stays for the user to delete.
        }
    }
    if (StatusMenu::loginItemsSupported())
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
                model_.engine().start();
                return;
            }
            failed = true;
        }
    }
    if (failed || outside) {
        const std::string finish =
            outside ? ShellTexts::programOutsideMac(std::filesystem::path(bundle).lexically_normal().string())
                    : std::string(ShellTexts::moveToTrash);
        window_.alert(router::Alert{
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

std::string Uninstaller::bundlePath() const {
    const std::string path = environment_.bundlePath.value_or(NSBundle::mainBundle().bundlePath());
    // Only a bundle is removed: a program that runs without one would otherwise take its whole folder.
    return std::filesystem::path(path).extension() == ".app" ? path : std::string();
}

void Uninstaller::removePreferences() {
    // The window's frame would only be kept in memory now; it need not be kept at all.
    window_.forgetFrame();
    // With its lock and any temporaries, and its folder when nothing else is in it. Nothing writes the
    // file back afterwards.
    model_.preferences().remove();
}

} // namespace shell
