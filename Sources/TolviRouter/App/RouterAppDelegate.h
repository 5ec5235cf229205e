// The program's delegate: it owns the routing model, the main window, the menu-bar item and the
// updater, and runs the program's life. Start-up, once launching has finished: the model starts, the
// updater is made (only when the information list names an update feed), the menu-bar item is set up,
// and the window is shown unless the login item started the program; then the test aids that the
// environment asks for.
//
// The program has two faces (see Application): while the main window is open it is a regular program
// with a taskbar entry; closing the window leaves it routing with only its menu-bar item. Closing the
// last window never quits; quitting runs the model's shutdown, which finishes recordings and saves the
// patch. Self-removal ends the program by exiting instead.
//
// It is also the window's, the menu's and the updater's delegate. Main thread only.
#pragma once

#include "Application.h"
#include "MainWindow.h"
#include "StatusItem.h"
#include "UpdateController.h"

#include <Alert.h>

#include "RouterModel.h"
#include "VirtualDevice.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace router {
class Preferences;
}

namespace shell {

class SelfTest;

// The window's content, made once when the window is first shown.
using ContentFactory = std::function<QWidget*(router::RouterModel& model)>;

// What the delegate works with. The program leaves everything at its default; tests give their own
// preferences, alerts, tray, bundle path and exit, so that nothing real is touched.
struct RouterAppEnvironment {
    std::shared_ptr<router::Preferences> preferences;  // null: the user's own
    ContentFactory content;                            // null: an empty view
    router::AlertPresenter alerts = router::showAlert; // shown over the window while it is open
    std::optional<bool> trayAvailable;                 // none: whether the desktop has a tray area
    StatusItem::SymbolImage symbols;                   // null: the icon theme's
    std::optional<std::string> bundlePath;             // none: the main bundle's
    std::filesystem::path systemRoot;                  // where the Mac's fixed locations lie; empty: nowhere
    std::function<void()> terminate;      // the application's terminate; null: quit the event loop
    std::function<void(int status)> exit; // null: end the process at once
    // The updater's windows; null: the standard ones.
    std::function<std::unique_ptr<UpdateUserDriver>()> updateDriver;
};

class RouterAppDelegate : public QObject, public UpdateUserDriverDelegate {
    Q_OBJECT

public:
    // The other product that also uses the driver.
    static constexpr const char* otherProductBundleID = "com.quandelpro.app";
    // The information list's key of the update feed's address.
    static constexpr const char* updateFeedKey = "TOLVIUpdateFeedURL";

    // Creates the routing model (and with it the engine); nothing else happens before launching ends.
    explicit RouterAppDelegate(RouterAppEnvironment environment = {}, QObject* parent = nullptr);
    ~RouterAppDelegate() override;

    router::RouterModel& model() { return *model_; }
    UpdateController* updater() const { return updater_; }
    MainWindow* window() const { return window_.get(); }
    StatusItem* statusItem() const { return statusItem_; }
    Application& application() { return application_; }
    SelfTest* selfTest() const { return selfTest_; }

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
    // This launch came from the login item.
    bool launchedAsLoginItem() const;

    // --- The menu-bar item ---
    void setUpStatusItem();
    // Fills the menu afresh from the model's latest snapshot; also the window's menu where there is no
    // tray area.
    void menuNeedsUpdate(QMenu* menu);
    // Mutes or unmutes the output that the chosen line stands for.
    void toggleOutput(QAction* item);
    void toggleLaunchAtLogin();

    // --- The updater's delegate ---
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    void standardUserDriverWillHandleShowingUpdate(const UpdateItem& update) override;
    void standardUserDriverWillFinishUpdateSession() override;

    // --- Self-removal ---
    // Asks for confirmation and removes the program when the user agrees.
    void uninstall();
    void finishUninstall(const std::vector<audiocore::VirtualDevice>& devices, bool otherProductInstalled);
    // The confirmation, as uninstall() shows it.
    static router::Alert uninstallConfirmation(const std::vector<audiocore::VirtualDevice>& devices,
                                               bool otherProductInstalled);

    // --- Test aids ---
    // Schedules the self-test; returns at once.
    void runAutotest(const std::filesystem::path& report);
    void saveWindowPictures(const QString& path);

private:
    std::string bundlePath() const;
    // Runs an alert over the window while it is open, else over no window.
    int alert(const router::Alert& alert);
    bool loginItemsSupported() const;
    void terminate();
    void removePreferences();

    RouterAppEnvironment environment_;
    std::shared_ptr<router::Preferences> preferences_;
    std::unique_ptr<router::RouterModel> model_;
    Application application_;
    UpdateController* updater_ = nullptr;
    std::unique_ptr<MainWindow> window_;
    StatusItem* statusItem_ = nullptr;
    std::unique_ptr<QMenu> windowMenu_; // the window's menu where there is no tray area
    SelfTest* selfTest_ = nullptr;
    bool terminated_ = false;
};

} // namespace shell
