/*
 * Fills the status item's menu afresh each time it opens, from the model's current snapshot. The
 * menu holds a connection count, one checkable line per output that flips its mute, then update
 * check, window, login item, uninstall and quit. setUpUpdater and setUpStatusItem return early
 * once their object exists, and the update line appears only if the updater was made before the
 * menu opens. The update hooks raise the program to a regular application while an update shows,
 * then return it to the menu bar if no window is visible.
 */
#include "StatusMenu.h"

#include "ShellTexts.h"

#include "RouterModel.h"
#include "ShownName.h"

#include <Look/PlainText.h>
#include <Look/Symbol.h>

#include <CoreFoundation/CFRef.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSProcessInfo.h>
#include <ServiceManagement/SMAppService.h>

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>

namespace shell {
namespace {

// The length is passed explicitly because a string_view need not end in a null character.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QAction* addLine(QMenu* menu, std::string_view title, bool enabled) {
    QAction* line = menu->addAction(text(title));
    line->setEnabled(enabled);
    return line;
}

// A key of the menu: it works while the menu is open; the window's own keys serve it otherwise.
void setKey(QAction* line, QKeySequence key) {
    line->setShortcut(key);
    // With a widget context the key fires only while the menu itself has focus.
    line->setShortcutContext(Qt::WidgetShortcut);
}

} // namespace

StatusMenu::StatusMenu(router::RouterModel& model, Application& application,
                       const RouterAppEnvironment& environment, Actions actions, QObject* parent)
    : QObject(parent)
    , model_(model)
    , application_(application)
    , environment_(environment)
    , actions_(std::move(actions)) {}

void StatusMenu::setUpUpdater() {
    // Without a non-empty feed entry in the bundle's info dictionary no updater is made, and the
    // menu offers no update check.
    const auto feed = NSBundle::mainBundle().objectForInfoDictionaryKey(updateFeedKey);
    if (updater_ || !feed || feed->empty())
        return;
    // The version falls back from the short version string to the bundle version, then to "0".
    const std::string version =
        NSBundle::mainBundle()
            .objectForInfoDictionaryKey("CFBundleShortVersionString")
            .value_or(NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion").value_or("0"));
    updater_ =
        new UpdateController(QUrl(QString::fromStdString(*feed)), QString::fromStdString(version), this,
                             environment_.updateDriver ? environment_.updateDriver() : nullptr, this);
    updater_->startUpdater();
}

void StatusMenu::setUpStatusItem() {
    if (statusItem_)
        return;
    // A test's trayAvailable overrides Qt's answer about the desktop.
    const bool inTray = environment_.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
    statusItem_ =
        new StatusItem(inTray, environment_.symbols ? environment_.symbols : router::Symbol::icon, this);
    connect(statusItem_, &StatusItem::menuNeedsUpdate, this, &StatusMenu::menuNeedsUpdate);
}

void StatusMenu::menuNeedsUpdate(QMenu* menu) {
    // clear() deletes the previous opening's lines, and with them their connections, so handlers
    // never pile up.
    menu->clear();
    menu->setToolTipsVisible(true);
    const audiocore::MixSnapshot& snapshot = model_.snapshot();
    // One connection reads "1 connection"; three read "3 connections".
    const long connections = static_cast<long>(router::RouterModel::connectionCount(snapshot));
    addLine(menu,
            connections == 0 ? std::string(ShellTexts::nothingConnected)
                             : ShellTexts::connections(connections),
            false);
    if (!snapshot.outputs.empty()) {
        menu->addSeparator();
        addLine(menu, ShellTexts::outputsHeading, false);
        for (const auto& output : snapshot.outputs) {
            // The name as the user typed it or the device reports it, '&' and all.
            QAction* line =
                menu->addAction(router::asMenuTitle(router::shownName(model_.displayName(output))));
            line->setCheckable(true);
            // Checked means the output plays, so a click on a checked line mutes it.
            line->setChecked(!output.muted);
            // The output's id is kept in the line, so that a click finds the output by id in the
            // model's snapshot of that moment, not by its position.
            line->setData(QString::fromStdString(output.id.string()));
            connect(line, &QAction::triggered, this, [this, line] { toggleOutput(line); });
        }
    }
    menu->addSeparator();
    if (updater_) {
        QAction* check = addLine(menu, ShellTexts::checkForUpdates, true);
        connect(check, &QAction::triggered, updater_, &UpdateController::checkForUpdates);
    }
    QAction* open = addLine(menu, ShellTexts::openWindow, true);
    setKey(open, QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, [this] { actions_.showWindow(); });
    // On systems older than macOS 13 the line stays disabled and its tooltip says why.
    QAction* login = addLine(menu, ShellTexts::openAtLogin, loginItemsSupported());
    if (loginItemsSupported()) {
        login->setCheckable(true);
        // The tick is read from the service at every opening, so a change made elsewhere shows.
        login->setChecked(SMAppService::mainApp().status() == SMAppServiceStatusEnabled);
        connect(login, &QAction::triggered, this, &StatusMenu::toggleLaunchAtLogin);
    } else {
        login->setToolTip(text(ShellTexts::openAtLoginNeedsNewerSystem));
    }
    menu->addSeparator();
    QAction* remove = addLine(menu, ShellTexts::uninstall, true);
    connect(
        remove, &QAction::triggered, this, [this] { actions_.uninstall(); }, Qt::QueuedConnection);
    QAction* quit = addLine(menu, ShellTexts::quit, true);
    setKey(quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(
        quit, &QAction::triggered, this, [this] { actions_.terminate(); }, Qt::QueuedConnection);
}

void StatusMenu::toggleOutput(QAction* item) {
    // A missing line or an id that does not parse yields no Uuid, and the click does nothing.
    const auto id = audiocore::Uuid::fromString(item != nullptr ? item->data().toString().toStdString() : "");
    if (!id)
        return;
    const auto& outputs = model_.snapshot().outputs;
    const auto output =
        std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.id == *id; });
    if (output == outputs.end())
        return; // removed while the menu was open
    // The new state is the opposite of the model's, not of the line's check mark.
    model_.setOutputMuted(*id, !output->muted);
}

bool StatusMenu::loginItemsSupported() {
    return NSProcessInfo::processInfo().isOperatingSystemAtLeastVersion({13, 0, 0});
}

void StatusMenu::toggleLaunchAtLogin() {
    if (!loginItemsSupported())
        return;
    SMAppService& service = SMAppService::mainApp();
    CFErrorRef error = nullptr;
    // An enabled login item is unregistered; any other status registers it.
    const bool done = service.status() == SMAppServiceStatusEnabled ? service.unregisterAndReturnError(&error)
                                                                    : service.registerAndReturnError(&error);
    if (done)
        return;
    const cf::Ref<CFErrorRef> failure(error);
    const cf::Ref<CFStringRef> description(failure ? CFErrorCopyDescription(failure.get()) : nullptr);
    // The system's description is used when an error came back; otherwise the reason is empty. The
    // window opens so that the message is seen even from the menu bar.
    model_.setMessage(ShellTexts::loginItemFailed(cf::toString(description.get()).value_or("")));
    actions_.showWindow();
}

void StatusMenu::standardUserDriverWillHandleShowingUpdate(const UpdateItem& /*update*/) {
    // The update's window comes to the front even while the program is only in the menu bar.
    application_.setActivationPolicy(ActivationPolicy::regular);
    application_.activateIgnoringOtherApps();
}

void StatusMenu::standardUserDriverWillFinishUpdateSession() {
    // While the window is visible the program stays a regular application; otherwise it returns to
    // the menu bar only.
    if (actions_.windowVisible())
        return;
    application_.setActivationPolicy(ActivationPolicy::accessory);
}

} // namespace shell
