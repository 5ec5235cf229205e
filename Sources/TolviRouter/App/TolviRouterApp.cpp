/*
 * Runs the program from its arguments to its exit status: the options are parsed, the single
 * instance is claimed, then QApplication and the simulated host are built and the delegate runs in
 * the event loop. The statuses are 2 for bad options, 0 for help or a handover, and 1 for a
 * refused launch, a host that failed to start or a lost save.
 */
#include "TolviRouterApp.h"

#include "HostSession.h"
#include "LaunchOptions.h"
#include "ShellTexts.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

#include "Preferences.h"

#include <Look/ApplicationIcon.h>
#include <Look/Theme.h>
#include <RouterView.h>

#include <AppKit/NSAppleEventManager.h>
#include <Foundation/NSBundle.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <optional>

namespace shell {

void TolviRouterApp::setUp(QApplication& app) {
    router::Theme::install(app);
    app.setWindowIcon(router::ApplicationIcon::icon());
}

QWidget* TolviRouterApp::content(router::RouterModel& model) {
    return new router::RouterView(model);
}

int TolviRouterApp::main(int argc, char** argv, const ContentFactory& content) {
    std::string error;
    const std::optional<LaunchOptions> options = LaunchOptions::parse(argc, argv, error);
    if (!options) {
        std::cerr << "TOLVI Router: " << error << "\n\n" << LaunchOptions::usage();
        return 2;
    }
    if (options->help) {
        std::cout << LaunchOptions::usage();
        return 0;
    }

    // Before anything else, and without a display: a later launch only hands over.
    SingleInstance instance;
    const std::filesystem::path settings = router::Preferences::userFile();
    // Only Role::first goes on; every other role ends the launch here, before any display is
    // opened.
    switch (instance.claim(!options->loginItem, settings)) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::unreachable:
        std::cerr << "TOLVI Router: TOLVI Router is already running but does not answer.\n";
        return 1;
    case SingleInstance::Role::settingsInUse:
        std::cerr << "TOLVI Router: "
                  << ShellTexts::settingsInUse(settings.string(), instance.settingsHolder()) << "\n";
        return 1;
    case SingleInstance::Role::first:
        break;
    }

    // Both names are set before QApplication is built; a bundle without an identifier gives an
    // empty desktop file name.
    QApplication::setApplicationName(QString::fromUtf8(ShellTexts::appName.data()));
    QApplication::setDesktopFileName(
        QString::fromStdString(NSBundle::mainBundle().bundleIdentifier().value_or("")));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false); // closing the last window never quits
    setUp(app);

    // The host is built once QApplication exists; an exception from it ends the launch with status
    // 1.
    std::optional<HostSession> host;
    try {
        host.emplace(*options, NSBundle::mainBundle().bundlePath());
    } catch (const std::exception& e) {
        std::cerr << "TOLVI Router: " << e.what() << "\n";
        return 1;
    }

    int status = 0;
    {
        RouterAppEnvironment environment;
        environment.content = content;
        environment.systemRoot = host->root();
        RouterAppDelegate delegate(std::move(environment));

        // Listening starts once the delegate exists; a reopen tells the delegate whether the
        // window is already visible.
        instance.listen();
        QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, [&delegate] {
            delegate.applicationShouldHandleReopen(delegate.window() && delegate.window()->isVisible());
        });
        TerminationSignals termination;
        // A signal only asks the loop to end with status 0; the delegate's termination then runs
        // from aboutToQuit.
        QObject::connect(&termination, &TerminationSignals::terminationRequested, &app,
                         [] { QCoreApplication::exit(0); });
        // Quitting, a signal and the desktop session ending (which quits the application, or sends
        // SIGTERM) all leave through the event loop.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                         [&delegate] { delegate.applicationWillTerminate(); });

        const NSAppleEventDescriptor launch = appkit::launchEvent(options->arguments);
        // A zero-delay timer handles the launch event once app.exec() has started the loop; launch
        // is taken by reference and lives until the block ends, after the loop.
        QTimer::singleShot(0, &delegate, [&delegate, &launch] {
            appkit::handleAppleEvent(launch, [&delegate] { delegate.applicationDidFinishLaunching(); });
        });
        status = app.exec();
        // The user must know that the patch and settings of this run are lost, and a script that quits
        // the program must see it fail.
        if (const auto& unsaved = delegate.unsavedAtQuit()) {
            std::cerr << "TOLVI Router: " << *unsaved << "\n";
            // An error status from the loop is kept; only a clean 0 becomes 1.
            if (status == 0)
                status = 1;
        }
    }
    return status;
}

} // namespace shell
