// A simulated Mac for the program's delegate: the driver installed in a root of the test's own, the
// program's bundle under its Applications (with the receipts an installer leaves), an information list
// for the main bundle, preferences in a file of the test's own, and a delegate whose alerts, tray,
// exit and update windows the test controls. Waiting runs the Qt event loop, which services the main
// dispatch queue.
#pragma once

#include "InfoList.h"
#include "MainWindow.h"
#include "RouterAppDelegate.h"
#include "ShellTexts.h"
#include "StatusItem.h"
#include "TestTicker.h"
#include "UpdateController.h"
#include <Alert.h>

#include "Preferences.h"
#include "RouterModel.h"

#include <AppKit/NSAppleEventManager.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSBundle.h>
#include <host/Host.h>
#include <host/PlugInServer.h>
#include <host/SystemTools.h>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace apptest {

namespace fs = std::filesystem;
using router::Alert;
using shell::ActivationPolicy;

inline constexpr const char* bridgeUID = "com.tolvi.audiobridge.device";

// Runs the event loop until `done` or `seconds` have passed.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 5.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(10);
    }
    return true;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of the test's own: the Mac's root with the driver and the program installed, and the
// program's preferences file.
class MacFolder {
public:
    MacFolder() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("tolvi-app-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root());
        std::string error;
        EXPECT_FALSE(host::PlugInServer::install(TOLVI_BRIDGE_BUNDLE, root(), error).empty()) << error;
        host::SystemTools::install(root());
        for (const char* receipt : {"com.tolvi.router", "com.tolvi.audiobridge.driver.pkg"})
            for (const char* ext : {".plist", ".bom"})
                std::ofstream(root() / "var/db/receipts" / (std::string(receipt) + ext)) << "receipt";
    }
    ~MacFolder() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }

    const fs::path& path() const { return path_; }
    fs::path root() const { return path_ / "Mac"; }
    fs::path preferences() const { return path_ / "config/TOLVI/TOLVI Router.json"; }
    fs::path infoList() const { return path_ / "Info.plist"; }

    // A copy of the built program in the root's Applications, under `name`.
    fs::path installApp(const std::string& name = "TOLVI Router.app") const {
        const fs::path bundle = root() / "Applications" / name;
        fs::create_directories(bundle.parent_path());
        fs::copy(TOLVI_APP_BUNDLE, bundle, fs::copy_options::recursive);
        return bundle;
    }

private:
    fs::path path_;
};

// Update windows that only record what they would show; the test dismisses them.
class RecordingUpdateDriver : public shell::UpdateUserDriver {
public:
    struct Shown {
        std::string what; // "update", "upToDate" or "error"
        QString detail;   // the version, or the reason
    };
    void showUpdateFound(const shell::UpdateItem& update, const QString&, std::function<void()> d) override {
        shown->push_back({"update", update.version});
        *dismiss = std::move(d);
    }
    void showUpToDate(const QString& current, std::function<void()> d) override {
        shown->push_back({"upToDate", current});
        *dismiss = std::move(d);
    }
    void showError(const QString& reason, std::function<void()> d) override {
        shown->push_back({"error", reason});
        *dismiss = std::move(d);
    }
    void bringToFront() override { ++*fronts; }

    std::shared_ptr<std::vector<Shown>> shown = std::make_shared<std::vector<Shown>>();
    std::shared_ptr<std::function<void()>> dismiss = std::make_shared<std::function<void()>>();
    std::shared_ptr<int> fronts = std::make_shared<int>(0);
};

// The delegate on a simulated Mac, launched as the program launches it.
class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeInfoList("");
        foundation::setMainBundleInfoPath(mac.infoList().string());
    }
    void TearDown() override {
        delegate.reset();
        host::Host::stop();
        dispatch::resetMainQueue();
        foundation::setMainBundleInfoPath("");
    }

    // The world the test runs on: the built-in Mac with the driver in its root unless changed.
    virtual host::World world() {
        host::World w = host::World::builtIn();
        return w;
    }
    // The program's information file; with an update feed when `feedURL` is not empty.
    void writeInfoList(const std::string& feedURL) const {
        std::vector<std::pair<std::string, std::string>> entries{{"CFBundleIdentifier", "com.tolvi.router"},
                                                                 {"CFBundleName", "TOLVI Router"},
                                                                 {"CFBundleShortVersionString", "1.4.0"}};
        if (!feedURL.empty())
            entries.emplace_back("TOLVIUpdateFeedURL", feedURL);
        std::ofstream(mac.infoList()) << infolist::xml(entries);
    }

    // Starts the host (once) and makes a delegate over the test's preferences.
    void makeDelegate() {
        if (!host::Host::current()) {
            host::World w = world();
            w.root = mac.root();
            host::Host::start(w);
        }
        shell::RouterAppEnvironment environment;
        environment.preferences = std::make_shared<router::Preferences>(mac.preferences());
        environment.ticker = [this] { return router::test::testTicker(ticker); };
        environment.content = [this](router::RouterModel&) {
            auto* content = new QWidget;
            contents.push_back(content);
            return content;
        };
        environment.alerts = [this](QWidget* over, const Alert& alert) {
            alertsOver.push_back(over);
            alerts.push_back(alert);
            const int answer = answers.empty() ? -1 : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return alert.modal ? answer : -1;
        };
        environment.trayAvailable = trayAvailable;
        environment.symbols = [this](const QString& name) {
            return missingSymbols.contains(name) ? QIcon() : QIcon(QPixmap(16, 16));
        };
        environment.bundlePath = bundlePath.string();
        environment.systemRoot = mac.root();
        environment.terminate = [this] { ++terminations; };
        environment.exit = [this](int status) {
            exits.push_back(status);
            if (environmentExit)
                environmentExit();
        };
        environment.updateDriver = [this] { return std::make_unique<RecordingUpdateDriver>(updates); };
        delegate = std::make_unique<shell::RouterAppDelegate>(std::move(environment));
    }

    // Makes the delegate and finishes launching, as by the login item when `loginItem`.
    void launch(bool loginItem = false) {
        makeDelegate();
        std::vector<std::string> arguments{"TOLVI Router"};
        if (loginItem)
            arguments.emplace_back(appkit::loginItemLaunchArgument);
        appkit::handleAppleEvent(appkit::launchEvent(arguments),
                                 [this] { delegate->applicationDidFinishLaunching(); });
        ASSERT_TRUE(waitUntil([this] { return delegate->model().snapshot().running; }));
    }

    // Quits as the program does, and makes a new delegate that launches again (the host runs on).
    void relaunch(bool loginItem = false) {
        delegate->applicationWillTerminate();
        delegate.reset();
        contents.clear();
        launch(loginItem);
    }

    shell::MainWindow* window() const { return delegate->window(); }
    QMenu* menu() const { return delegate->statusMenu().statusItem()->menu(); }

    // The menu's lines as it shows them after opening: titles ("-" for a separator), with "[x]" for a
    // check mark and "(off)" for a line that cannot be chosen.
    std::vector<std::string> menuLines() {
        delegate->statusMenu().menuNeedsUpdate(menu());
        std::vector<std::string> lines;
        for (QAction* a : menu()->actions()) {
            if (a->isSeparator()) {
                lines.emplace_back("-");
                continue;
            }
            std::string line = a->text().toStdString();
            if (a->isCheckable() && a->isChecked())
                line += " [x]";
            if (!a->isEnabled())
                line += " (off)";
            lines.push_back(line);
        }
        return lines;
    }
    QAction* menuLine(const std::string& title) {
        delegate->statusMenu().menuNeedsUpdate(menu());
        for (QAction* a : menu()->actions())
            if (a->text().toStdString() == title)
                return a;
        return nullptr;
    }

    MacFolder mac;
    fs::path bundlePath = mac.root() / "Applications/TOLVI Router.app";
    bool trayAvailable = true;
    QStringList missingSymbols;
    std::unique_ptr<shell::RouterAppDelegate> delegate;
    router::test::TestTicker* ticker = nullptr; // the delegate's model's
    std::vector<QWidget*> contents;
    std::vector<Alert> alerts;
    std::vector<QWidget*> alertsOver; // the window each alert was shown over
    std::vector<int> answers;         // the buttons the user chooses, in order
    int terminations = 0;
    std::vector<int> exits;
    std::function<void()> environmentExit; // runs where the process would end
    RecordingUpdateDriver updates;
};

} // namespace apptest
