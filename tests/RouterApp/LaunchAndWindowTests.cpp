// Start-up, the main window and the program's two faces: a normal launch shows the window centred at
// its first size with a taskbar entry; closing it leaves the program in the menu bar (the first time
// ever opening the menu); the frame comes back on the next launch; the login item's launch shows no
// window; reopening brings the same window back; quitting saves the patch. The built bundle's information
// file is read by the program and by a standard reader alike.
#include "AppFixture.h"

#include "PatchCodec.h"
#include "PreferencesOnDisk.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>
#include <cstring>

using namespace apptest;

namespace {

class LaunchTest : public DelegateTest {};

// The information file built into the bundle is an XML property list: the bundle stand-in reads the
// program's identity from it, and so does Python's plistlib.
TEST(ProgramBundle, ItsInformationFileIsAPropertyListThatAStandardReaderReads) {
    const std::string info = std::string(TOLVI_APP_BUNDLE) + "/Contents/Info.plist";
    foundation::setMainBundleInfoPath(info);
    EXPECT_EQ(NSBundle::mainBundle().bundleIdentifier(), "com.tolvi.router");
    EXPECT_EQ(NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleExecutable"), "TOLVI Router");
    const auto version = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString");
    foundation::setMainBundleInfoPath("");
    ASSERT_TRUE(version);
    EXPECT_EQ(
        infolist::readByPlistlib(info, "p['CFBundleIdentifier'], p['CFBundleName'], p['CFBundleVersion']"),
        "com.tolvi.router TOLVI Router " + *version + "\n");
}

TEST_F(LaunchTest, ANormalLaunchShowsTheWindowCentredAtItsFirstSize) {
    launch();
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->windowTitle(), "TOLVI Router");
    EXPECT_EQ(window()->size(), QSize(960, 660));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((window()->frameGeometry().center() - screen.center()).manhattanLength(), 4)
        << window()->frameGeometry().x() << "," << window()->frameGeometry().y() << " "
        << window()->geometry().x() << "," << window()->geometry().y();
    EXPECT_EQ(delegate->application().activationPolicy(), ActivationPolicy::regular);
    EXPECT_GE(delegate->application().activations(), 1);
    ASSERT_NE(delegate->statusMenu().statusItem(), nullptr);
    EXPECT_EQ(delegate->statusMenu().statusItem()->toolTip(), "TOLVI Router");
    EXPECT_EQ(delegate->statusMenu().statusItem()->symbolName(), "point.3.connected.trianglepath.dotted");
    EXPECT_EQ(delegate->statusMenu().updater(), nullptr) << "no feed in the information list, no updater";
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(LaunchTest, ClosingLeavesTheMenuBarAndOpensTheMenuOnlyTheFirstTimeEver) {
    launch();
    window()->close();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(delegate->application().activationPolicy(), ActivationPolicy::accessory);
    EXPECT_TRUE(menu()->isVisible()) << "the menu shows where the program went";
    EXPECT_TRUE(delegate->model().snapshot().running) << "routing goes on";
    menu()->hide();

    delegate->showWindow();
    EXPECT_EQ(delegate->application().activationPolicy(), ActivationPolicy::regular);
    window()->close();
    EXPECT_FALSE(menu()->isVisible()) << "the second close";

    relaunch();
    window()->close();
    EXPECT_FALSE(menu()->isVisible()) << "once per user, ever";
    EXPECT_TRUE(alerts.empty());
}

TEST_F(LaunchTest, WithoutATrayTheWindowCarriesTheMenuAndClosingSaysOnceWhereTheProgramWent) {
    trayAvailable = false;
    launch();
    ASSERT_NE(window()->menuBar(), nullptr);
    EXPECT_EQ(window()->content()->size(), QSize(960, 660)) << "the menu bar comes on top of the content";
    const auto menus = window()->menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    QMenu* windowMenu = menus[0]->menu();
    delegate->statusMenu().menuNeedsUpdate(windowMenu);
    EXPECT_EQ(windowMenu->actions().back()->text(), "Quit TOLVI Router");

    window()->close();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].messageText, "TOLVI Router keeps routing sound");
    EXPECT_FALSE(alerts[0].modal);
    EXPECT_FALSE(menu()->isVisible());
    delegate->showWindow();
    window()->close();
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(LaunchTest, TheWindowComesBackWhereTheUserLeftItAndNeverSmallerThanItsMinimum) {
    launch();
    window()->resize(1000, 700);
    window()->move(40, 30);
    const QRect frame = window()->geometry();
    window()->resize(200, 100);
    EXPECT_EQ(window()->size(), QSize(880, 560)) << "the minimum";
    window()->setGeometry(frame);
    relaunch();
    EXPECT_EQ(window()->geometry(), frame);
}

TEST_F(LaunchTest, TheLoginItemsLaunchShowsNoWindowButRoutesAndHasTheMenuBarItem) {
    launch(/*loginItem=*/true);
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(delegate->application().activationPolicy(), ActivationPolicy::accessory);
    ASSERT_NE(delegate->statusMenu().statusItem(), nullptr);
    EXPECT_TRUE(delegate->model().snapshot().running);
    EXPECT_FALSE(delegate->model().snapshot().outputs.empty()) << "the patch was restored";
    EXPECT_FALSE(delegate->launchedAsLoginItem()) << "only while the launch is handled";
}

TEST_F(LaunchTest, ReopeningShowsTheSameWindowAgain) {
    launch();
    QWidget* first = window();
    QWidget* content = contents.at(0);
    window()->close();
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_EQ(window(), first);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(contents.size(), 1u) << "the root view is made once";
    EXPECT_EQ(window()->content(), content);
    EXPECT_EQ(delegate->application().activationPolicy(), ActivationPolicy::regular);

    // Minimised, the window comes back from the taskbar as it was: starting the program again reopens it.
    window()->showMaximized();
    window()->showMinimized();
    ASSERT_TRUE(window()->isMinimized());
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    EXPECT_FALSE(window()->isMinimized());
    EXPECT_TRUE(window()->isMaximized()) << "maximised as before";
    EXPECT_TRUE(window()->isVisible());
}

TEST_F(LaunchTest, QuittingFinishesRecordingsAndSavesThePatchAndClosingDoesNot) {
    router::Preferences(mac.preferences()).setRecordingFolder((mac.path() / "Recordings").string());
    launch();
    auto& model = delegate->model();
    const auto& outputs = model.snapshot().outputs;
    ASSERT_FALSE(outputs.empty());
    const audiocore::Uuid recorder = model.engine().addRecorder("Recorder");
    model.engine().connect(model.engine().addTone(440, -12), recorder);
    model.record(recorder);
    window()->close();
    EXPECT_EQ(terminations, 0);
    // A change whose save is still due when the program quits.
    model.engine().setOutputGain(outputs[0].id, -12.5);
    // Some sound for the recording.
    ASSERT_TRUE(waitUntil([&] {
        const auto now = model.engine().snapshot();
        return std::any_of(now.outputs.begin(), now.outputs.end(),
                           [&](const auto& o) { return o.id == recorder && o.recordedSeconds > 0; });
    }));
    menuLine("Quit TOLVI Router")->trigger();
    ASSERT_TRUE(waitUntil([this] { return terminations == 1; }));
    delegate->applicationWillTerminate(); // what the application's terminate runs
    EXPECT_FALSE(model.engine().snapshot().running);
    const auto stored = preferencestest::bytesOnDisk(mac.preferences(), "routerPatch");
    ASSERT_TRUE(stored) << "on the disk when the program's termination is over";
    EXPECT_NE(stored->find("-12.5"), std::string::npos) << *stored;

    // The recording is a finished file: its header counts every byte that follows.
    ASSERT_EQ(model.lastRecording().count(recorder), 1u);
    const std::string wav = readFile(model.lastRecording().at(recorder));
    ASSERT_GT(wav.size(), 44u);
    uint32_t riffSize = 0;
    std::memcpy(&riffSize, wav.data() + 4, 4);
    EXPECT_EQ(riffSize, wav.size() - 8);
}

TEST_F(LaunchTest, CtrlQInTheWindowQuitsAndCtrlWClosesIt) {
    launch();
    QApplication::setActiveWindow(window());
    QTest::keyClick(window()->windowHandle(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window()->isVisible());
    delegate->showWindow();
    QApplication::setActiveWindow(window());
    QTest::keyClick(window()->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(terminations, 1);
}

TEST_F(LaunchTest, WithoutTheFirstSymbolTheItemShowsTheWaveform) {
    missingSymbols = {"point.3.connected.trianglepath.dotted"};
    launch();
    EXPECT_EQ(delegate->statusMenu().statusItem()->symbolName(), "waveform");
    missingSymbols << "waveform";
    relaunch();
    EXPECT_EQ(delegate->statusMenu().statusItem()->symbolName(), "");
}

} // namespace
