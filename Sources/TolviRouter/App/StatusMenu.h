// The menu-bar item and its menu, Open at Login, and the updater with its delegate. The menu shows how
// many cables are connected, mutes and unmutes each output, and offers the updater's check, the window,
// Open at Login, self-removal and quitting; opening the window, removal and quitting are the program's
// delegate's, handed in as actions. Main thread only.
#pragma once

#include "Application.h"
#include "RouterAppEnvironment.h"
#include "StatusItem.h"
#include "UpdateController.h"

#include <QObject>

#include <functional>

class QAction;
class QMenu;

namespace shell {

class StatusMenu : public QObject, public UpdateUserDriverDelegate {
    Q_OBJECT

public:
    // The information list's key of the update feed's address.
    static constexpr const char* updateFeedKey = "TOLVIUpdateFeedURL";

    // What the menu's lines ask of the program, and whether its window shows.
    struct Actions {
        std::function<void()> showWindow;
        std::function<void()> uninstall; // called once the menu has closed
        std::function<void()> terminate; // likewise
        std::function<bool()> windowVisible;
    };

    // `environment` outlives the menu.
    StatusMenu(router::RouterModel& model, Application& application, const RouterAppEnvironment& environment,
               Actions actions, QObject* parent = nullptr);

    StatusItem* statusItem() const { return statusItem_; }
    UpdateController* updater() const { return updater_; }

    // Makes the updater and starts it, only when the information list names an update feed.
    void setUpUpdater();
    void setUpStatusItem();
    // Fills the menu afresh from the model's latest snapshot; also the window's menu where there is no
    // tray area.
    void menuNeedsUpdate(QMenu* menu);
    // Mutes or unmutes the output that the chosen line stands for.
    void toggleOutput(QAction* item);
    void toggleLaunchAtLogin();
    // The system offers login items (macOS 13 and later).
    static bool loginItemsSupported();

    // --- The updater's delegate ---
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    void standardUserDriverWillHandleShowingUpdate(const UpdateItem& update) override;
    void standardUserDriverWillFinishUpdateSession() override;

private:
    router::RouterModel& model_;
    Application& application_;
    const RouterAppEnvironment& environment_;
    Actions actions_;
    UpdateController* updater_ = nullptr;
    StatusItem* statusItem_ = nullptr;
};

} // namespace shell
