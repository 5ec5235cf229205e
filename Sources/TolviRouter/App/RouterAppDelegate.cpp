#include "RouterAppDelegate.h"

#include "ShellTexts.h"
#include "TestAids.h"

#include "Preferences.h"

#include <AppKit/NSAppleEventManager.h>

#include <QCoreApplication>
#include <QMenu>

namespace shell {
namespace {

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// Members are built in declaration order. So preferences_ exists before the model that takes it,
// and application_ before the status menu and uninstaller that are given it. Without injected
// preferences or ticker, new preferences and a null ticker are used. The callbacks capture this
// and only run later; the last one tells the menu whether the window is visible.
RouterAppDelegate::RouterAppDelegate(RouterAppEnvironment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , preferences_(environment_.preferences ? environment_.preferences
                                            : std::make_shared<router::Preferences>())
    , model_(std::make_unique<router::RouterModel>(preferences_,
                                                   environment_.ticker ? environment_.ticker() : nullptr))
    , statusMenu_(*model_, application_, environment_,
                  {[this] { showWindow(); }, [this] { uninstaller_.uninstall(); }, [this] { terminate(); },
                   [this] { return window_ && window_->isVisible(); }})
    , uninstaller_(*model_, application_, environment_,
                   {[this](const router::Alert& shown) { return alert(shown); },
                    [this] {
                        // The window's frame would only be kept in memory now; it need not be kept at all.
                        if (window_)
                            window_->setFrameAutosaveName(QString());
                    }}) {}

RouterAppDelegate::~RouterAppDelegate() = default;

// ---------------------------------------------------------------------------------------------------
// The program's life

void RouterAppDelegate::applicationDidFinishLaunching() {
    model_->start();
    statusMenu_.setUpUpdater();
    statusMenu_.setUpStatusItem();
    // A login-item launch stays menu-bar only with no window; the window is made only when first
    // asked for.
    if (launchedAsLoginItem())
        application_.setActivationPolicy(ActivationPolicy::accessory);
    else
        showWindow();
    (new TestAids(*model_, this))->start();
}

void RouterAppDelegate::showWindow() {
    if (!window_) {
        QWidget* content = environment_.content ? environment_.content(*model_) : new QWidget;
        window_ = std::make_unique<MainWindow>(content, preferences_);
        connect(window_.get(), &MainWindow::willClose, this, &RouterAppDelegate::windowWillClose);
        connect(window_.get(), &MainWindow::quitRequested, this, &RouterAppDelegate::terminate);
        // The window gets its own menu only when a status item exists but sits outside a tray
        // area; that menu is refilled each time it is about to show.
        if (statusMenu_.statusItem() && !statusMenu_.statusItem()->inTray()) {
            windowMenu_ = std::make_unique<QMenu>(text(ShellTexts::appName));
            connect(windowMenu_.get(), &QMenu::aboutToShow, this,
                    [this] { statusMenu_.menuNeedsUpdate(windowMenu_.get()); });
            window_->setApplicationMenu(windowMenu_.get());
        }
        // Centring comes before the autosave name, so a stored frame replaces the centred position
        // and only a window with no stored frame stays centred.
        window_->center();
        window_->setFrameAutosaveName(text(ShellTexts::frameAutosaveName));
    }
    application_.setActivationPolicy(ActivationPolicy::regular);
    window_->makeKeyAndOrderFront();
    application_.activateIgnoringOtherApps();
}

void RouterAppDelegate::windowWillClose() {
    application_.setActivationPolicy(ActivationPolicy::accessory);
    // The flag is stored before anything is shown, so the hint (menu opened, or a non-modal
    // notice) comes at most once across launches.
    if (preferences_->toldAboutMenuBar())
        return;
    preferences_->setToldAboutMenuBar(true);
    StatusItem* item = statusMenu_.statusItem();
    if (!item)
        return;
    if (item->inTray()) {
        item->performClick();
    } else {
        // Over no window: the window is on its way out.
        environment_.alerts(
            nullptr,
            router::Alert{
                text(ShellTexts::stillRunning), text(ShellTexts::stillRunningDetail), {}, false, false});
    }
}

bool RouterAppDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
    showWindow();
    return true;
}

void RouterAppDelegate::applicationWillTerminate() {
    // A second call returns at once, so the frame save and the model's shutdown run only once.
    if (terminated_)
        return;
    terminated_ = true;
    if (window_)
        window_->saveFrame();
    // When shutdown reports failure, the sentence names the preferences file and the recorded
    // write failure, or an empty reason when none is recorded.
    if (!model_->shutdown())
        unsavedAtQuit_ = ShellTexts::settingsNotSaved(preferences_->file().string(),
                                                      preferences_->writeFailure().value_or(""));
}

bool RouterAppDelegate::launchedAsLoginItem() const {
    const NSAppleEventDescriptor* event = NSAppleEventManager::sharedAppleEventManager().currentAppleEvent();
    return event != nullptr && event->eventID() == kAEOpenApplication &&
           event->enumCodeValueOfParameter(keyAEPropData) == OSType(keyAELaunchedAsLogInItem);
}

int RouterAppDelegate::alert(const router::Alert& alert) {
    // Only a visible window becomes the alert's parent; a hidden or never-made window gives none.
    QWidget* over = window_ && window_->isVisible() ? window_.get() : nullptr;
    return environment_.alerts(over, alert);
}

void RouterAppDelegate::terminate() {
    if (environment_.terminate)
        environment_.terminate();
    else
        // Not quit(): that closes the windows first, as if the user had closed them.
        QCoreApplication::exit(0);
}

} // namespace shell
