// The program's delegate: it owns the routing model, the main window, the menu-bar item's menu
// (StatusMenu, with Open at Login and the updater) and self-removal (Uninstaller), and runs the program's
// life. Start-up, once launching has finished: the model starts, the updater is made (only when the
// information list names an update feed), the menu-bar item is set up, and the window is shown unless the
// login item started the program; then the test aids that the environment asks for (TestAids).
//
// The program has two faces (see Application): while the main window is open it is a regular program
// with a taskbar entry; closing the window leaves it routing with only its menu-bar item. Closing the
// last window never quits; quitting runs the model's shutdown, which finishes recordings and saves the
// patch. Self-removal ends the program by exiting instead.
//
// It is also the window's delegate. Main thread only.
#pragma once

#include "Application.h"
#include "MainWindow.h"
#include "RouterAppEnvironment.h"
#include "StatusMenu.h"
#include "Uninstaller.h"

#include <Alert.h>

#include "RouterModel.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

class QMenu;

namespace router {
class Preferences;
}

namespace shell {

class RouterAppDelegate : public QObject {
    Q_OBJECT

public:
    // Creates the routing model (and with it the engine); nothing else happens before launching ends.
    explicit RouterAppDelegate(RouterAppEnvironment environment = {}, QObject* parent = nullptr);
    ~RouterAppDelegate() override;

    router::RouterModel& model() { return *model_; }
    MainWindow* window() const { return window_.get(); }
    Application& application() { return application_; }
    // The menu-bar item's menu, Open at Login and the updater.
    StatusMenu& statusMenu() { return statusMenu_; }
    Uninstaller& uninstaller() { return uninstaller_; }

    // --- The program's life ---
    void applicationDidFinishLaunching();
    // Makes the window once and brings it to the front (the menu's "Open TOLVI Router").
    void showWindow();
    // The window is closing: menu-bar only; the first time ever, the menu opens to show where the
    // program went.
    void windowWillClose();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    // The program was opened again while it runs: the window comes back.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // The program quits: the model's shutdown (recordings finished, patch saved, engine stopped).
    void applicationWillTerminate();
    // What could not be saved as the program quit, where and why, in a sentence; none when everything
    // was saved (or the program has not quit).
    const std::optional<std::string>& unsavedAtQuit() const { return unsavedAtQuit_; }
    // This launch came from the login item.
    bool launchedAsLoginItem() const;

private:
    // Runs an alert over the window while it is open, else over no window.
    int alert(const router::Alert& alert);
    void terminate();

    RouterAppEnvironment environment_;
    std::shared_ptr<router::Preferences> preferences_;
    std::unique_ptr<router::RouterModel> model_;
    Application application_;
    std::unique_ptr<MainWindow> window_;
    StatusMenu statusMenu_;
    Uninstaller uninstaller_;
    std::unique_ptr<QMenu> windowMenu_; // the window's menu where there is no tray area
    bool terminated_ = false;
    std::optional<std::string> unsavedAtQuit_;
};

} // namespace shell
