// What the program's delegate works with. The program leaves everything at its default; tests give their
// own preferences, tick, alerts, tray, bundle path and exit, so that nothing real is touched.
#pragma once

#include "StatusItem.h"
#include "UpdateController.h"

#include <Alert.h>

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace router {
class Preferences;
class RouterModel;
class Ticker;
} // namespace router

namespace shell {

// The window's content, made once when the window is first shown.
using ContentFactory = std::function<QWidget*(router::RouterModel& model)>;

struct RouterAppEnvironment {
    std::shared_ptr<router::Preferences> preferences; // null: the user's own
    // The model's tick; null, or a null ticker: a precise timer.
    std::function<std::unique_ptr<router::Ticker>()> ticker;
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

} // namespace shell
