#include "RouterAppDelegate.h"

#include "MainWindow.h"
#include "SelfTest.h"
#include "ShellTexts.h"
#include "WidgetReport.h"
#include "WindowPictures.h"

#include "Preferences.h"

#include <AppKit/NSAppleEventManager.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSBundle.h>

#include <QCoreApplication>
#include <QMenu>

#include <cstdlib>

namespace shell {
namespace {

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

RouterAppDelegate::RouterAppDelegate(RouterAppEnvironment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , preferences_(environment_.preferences ? environment_.preferences
                                            : std::make_shared<router::Preferences>())
    , model_(std::make_unique<router::RouterModel>(preferences_)) {}

RouterAppDelegate::~RouterAppDelegate() = default;

// ---------------------------------------------------------------------------------------------------
// The program's life

void RouterAppDelegate::applicationDidFinishLaunching() {
    model_->start();
    const auto feed = NSBundle::mainBundle().objectForInfoDictionaryKey(updateFeedKey);
    if (feed && !feed->empty()) {
        const std::string version =
            NSBundle::mainBundle()
                .objectForInfoDictionaryKey("CFBundleShortVersionString")
                .value_or(NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion").value_or("0"));
        updater_ =
            new UpdateController(QUrl(QString::fromStdString(*feed)), QString::fromStdString(version), this,
                                 environment_.updateDriver ? environment_.updateDriver() : nullptr, this);
        updater_->startUpdater();
    }
    setUpStatusItem();
    if (launchedAsLoginItem())
        application_.setActivationPolicy(ActivationPolicy::accessory);
    else
        showWindow();
    if (const char* report = std::getenv("TOLVI_ROUTER_AUTOTEST"))
        runAutotest(report);
    if (const char* pictures = std::getenv("TOLVI_ROUTER_SNAPSHOT")) {
        QPointer<RouterAppDelegate> self(this);
        const QString path = QString::fromLocal8Bit(pictures);
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 5'000'000'000), dispatch_get_main_queue(),
                       [self, path] {
                           if (self)
                               self->saveWindowPictures(path);
                       });
    }
    if (const char* widgets = std::getenv(WidgetReport::variable))
        (new WidgetReport(QString::fromLocal8Bit(widgets), this))->start();
}

void RouterAppDelegate::showWindow() {
    if (!window_) {
        QWidget* content = environment_.content ? environment_.content(*model_) : new QWidget;
        window_ = std::make_unique<MainWindow>(content, preferences_);
        connect(window_.get(), &MainWindow::willClose, this, &RouterAppDelegate::windowWillClose);
        connect(window_.get(), &MainWindow::quitRequested, this, &RouterAppDelegate::terminate);
        if (statusItem_ && !statusItem_->inTray()) {
            windowMenu_ = std::make_unique<QMenu>(text(ShellTexts::appName));
            connect(windowMenu_.get(), &QMenu::aboutToShow, this,
                    [this] { menuNeedsUpdate(windowMenu_.get()); });
            window_->setApplicationMenu(windowMenu_.get());
        }
        window_->center();
        window_->setFrameAutosaveName(text(ShellTexts::frameAutosaveName));
    }
    application_.setActivationPolicy(ActivationPolicy::regular);
    window_->makeKeyAndOrderFront();
    application_.activateIgnoringOtherApps();
}

void RouterAppDelegate::windowWillClose() {
    application_.setActivationPolicy(ActivationPolicy::accessory);
    if (preferences_->toldAboutMenuBar())
        return;
    preferences_->setToldAboutMenuBar(true);
    if (!statusItem_)
        return;
    if (statusItem_->inTray()) {
        statusItem_->performClick();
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
    if (terminated_)
        return;
    terminated_ = true;
    if (window_)
        window_->saveFrame();
    model_->shutdown();
}

bool RouterAppDelegate::launchedAsLoginItem() const {
    const NSAppleEventDescriptor* event = NSAppleEventManager::sharedAppleEventManager().currentAppleEvent();
    return event != nullptr && event->eventID() == kAEOpenApplication &&
           event->enumCodeValueOfParameter(keyAEPropData) == OSType(keyAELaunchedAsLogInItem);
}

int RouterAppDelegate::alert(const router::Alert& alert) {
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

// ---------------------------------------------------------------------------------------------------
// Test aids

void RouterAppDelegate::runAutotest(const std::filesystem::path& report) {
    if (selfTest_)
        selfTest_->deleteLater(); // an earlier run, which may be inside its own timer
    selfTest_ = new SelfTest(*model_, report, nullptr, this);
    selfTest_->schedule();
}

void RouterAppDelegate::saveWindowPictures(const QString& path) {
    WindowPictures::save(path);
}

} // namespace shell
