// The menu-bar item's menu: built afresh from the model's latest snapshot every time it opens, its
// summary and output lines, muting from the menu, Open at Login on, off and failing, and the lines that
// depend on the updater and the system's version.
#include "AppFixture.h"

#include <ServiceManagement/SMAppService.h>

#include <QMenuBar>

using namespace apptest;

namespace {

// Menu tests change the engine directly, but the menu is built only from the model's snapshot, so
// each change is followed by tick() before the menu is read; without it, a new cable or output
// would not show yet.
class MenuTest : public DelegateTest {
protected:
    // Publishes the engine's state now, as the next tick would.
    void tick() { ticker->fire(); }
    // Reads the model's published snapshot, not the engine, so it lags behind engine changes until
    // tick(); at() checks the index.
    const audiocore::MixOutputStatus& output(size_t i) { return delegate->model().snapshot().outputs.at(i); }
};

TEST_F(MenuTest, TheMenuShowsThePatchAndTheProgramsLines) {
    launch();
    // The starting patch: the default input cabled to the driver's main device.
    const std::string bridge = delegate->model().displayName(output(0));
    // In menuLines() "-" stands for a separator and " [x]" for a checked line; the bridge output
    // is the only output line, at index 3.
    EXPECT_EQ(menuLines(), (std::vector<std::string>{
                               "TOLVI Router \u2014 1 connection (off)",
                               "-",
                               "Outputs (click to mute) (off)",
                               bridge + " [x]",
                               "-",
                               "Open TOLVI Router",
                               "Open at Login",
                               "-",
                               "Uninstall TOLVI Router\u2026",
                               "Quit TOLVI Router",
                           }));
    EXPECT_EQ(menuLine("Open TOLVI Router")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(menuLine("Quit TOLVI Router")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST_F(MenuTest, TheSummaryCountsEveryCableAndSaysNothingConnectedWithoutOutputs) {
    launch();
    auto& engine = delegate->model().engine();
    // Two outputs with two and three sources.
    const auto a = engine.addTone(440, -20), b = engine.addTone(660, -20), c = engine.addTone(880, -20);
    const auto recorder = engine.addRecorder("Recorder");
    for (const auto& s : {a, b, c})
        engine.connect(s, recorder);
    engine.connect(a, output(0).id);
    tick();
    // Worked count: three cables into the recorder, one from a into output(0), and the starting
    // cable make 5.
    EXPECT_EQ(menuLines().front(), "TOLVI Router \u2014 5 connections (off)");

    // With no outputs, the "Outputs" header and its separator go too, leaving only the program's
    // lines.
    for (const auto& o : delegate->model().snapshot().outputs)
        engine.removeOutput(o.id);
    tick();
    EXPECT_EQ(menuLines(), (std::vector<std::string>{"TOLVI Router \u2014 nothing connected (off)", "-",
                                                     "Open TOLVI Router", "Open at Login", "-",
                                                     "Uninstall TOLVI Router\u2026", "Quit TOLVI Router"}));
    // Outputs without cables.
    engine.addRecorder("Recorder");
    // A recorder without sources is an output with zero cables, so the summary still counts
    // nothing connected.
    tick();
    EXPECT_EQ(menuLines().front(), "TOLVI Router \u2014 nothing connected (off)");
}

TEST_F(MenuTest, OutputLinesUseTheCardsTitles) {
    launch();
    delegate->model().setOutputApps({{output(0).id, {"com.example.Music", "com.example.VideoCall"}}});
    // Index 3 is the first output line: summary, separator and header come first.
    const auto lines = menuLines();
    EXPECT_EQ(lines.at(3), "Music, Video Call [x]");

    // A name with '&' shows it: the line's title does not take it for the mark of a key.
    delegate->model().engine().addRecorder("Rock & Roll");
    tick();
    // Called only to rebuild the menu, so menu()->actions() holds the new lines; the raw action
    // text has the '&' doubled.
    menuLines();
    const auto actions = menu()->actions();
    const auto line =
        std::find_if(actions.begin(), actions.end(), [](QAction* a) { return a->text().contains("Roll"); });
    ASSERT_NE(line, actions.end());
    EXPECT_EQ((*line)->text(), "Rock && Roll") << "drawn as Rock & Roll";
}

TEST_F(MenuTest, ChoosingAnOutputMutesItAndChoosingItAgainUnmutesItEachWithASave) {
    launch();
    const audiocore::Uuid id = output(0).id;
    // The mute reaches the engine at once, so the engine's own snapshot shows it before any tick
    // refreshes the model's.
    menuLine(delegate->model().displayName(output(0)))->trigger();
    EXPECT_TRUE(delegate->model().engine().snapshot().outputs.at(0).muted);
    tick();
    EXPECT_EQ(menuLines().at(3), delegate->model().displayName(output(0))) << "no check mark while muted";
    // The save follows later than the toggle, so the stored patch is polled rather than read once.
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = router::Preferences(mac.preferences()).routerPatch();
        return stored && stored->find("\"muted\":true") != std::string::npos;
    })) << "the mute was saved";

    menuLine(delegate->model().displayName(output(0)))->trigger();
    tick();
    EXPECT_FALSE(output(0).muted);
    // Muting and unmuting change the same output in place: its id stays.
    EXPECT_EQ(output(0).id, id);

    // A line whose output went away while the menu was open, and a line without an output.
    QAction* stale = menuLine(delegate->model().displayName(output(0)));
    delegate->model().engine().removeOutput(id);
    tick();
    delegate->statusMenu().toggleOutput(stale);
    QAction none;
    delegate->statusMenu().toggleOutput(&none);
    EXPECT_TRUE(delegate->model().snapshot().outputs.empty());
}

TEST_F(MenuTest, OpenAtLoginSwitchesTheLoginItemAndShowsItsState) {
    launch();
    const fs::path entry = servicemanagement::autostartEntryPath();
    ASSERT_FALSE(entry.empty());
    // Removing the entry first makes the first trigger switch the login item on from a known off
    // state.
    fs::remove(entry);
    menuLine("Open at Login")->trigger();
    EXPECT_EQ(SMAppService::mainApp().status(), SMAppServiceStatusEnabled);
    EXPECT_TRUE(fs::exists(entry));
    // Index 6 is "Open at Login" in the starting layout shown above.
    EXPECT_EQ(menuLines().at(6), "Open at Login [x]");
    menuLine("Open at Login")->trigger();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(menuLines().at(6), "Open at Login");
}

TEST_F(MenuTest, AFailedOpenAtLoginChangeIsReportedInTheWindow) {
    launch();
    // The window is closed first, so the test can see that a failure shows it again.
    window()->close();
    const fs::path entry = servicemanagement::autostartEntryPath();
    // A plain file in place of the entry's folder makes writing the entry fail.
    fs::remove_all(entry.parent_path());
    fs::create_directories(entry.parent_path().parent_path());
    std::ofstream(entry.parent_path()) << "not a folder";
    menuLine("Open at Login")->trigger();
    const auto message = delegate->model().message();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->rfind("Could not change Open at Login: The login item cannot be saved in ", 0), 0u)
        << *message;
    EXPECT_TRUE(window()->isVisible()) << "so that the message is seen";
    EXPECT_EQ(delegate->application().activationPolicy(), ActivationPolicy::regular);
    // Removes the file that stood in for the folder.
    fs::remove(entry.parent_path());
}

TEST_F(MenuTest, WithAnUpdateFeedTheMenuOffersToCheckForUpdates) {
    // The feed is never fetched here; a feed address in the information list is enough for an
    // updater to exist.
    writeInfoList("http://127.0.0.1:9/feed.json");
    launch();
    ASSERT_NE(delegate->statusMenu().updater(), nullptr);
    const auto lines = menuLines();
    const auto check = std::find(lines.begin(), lines.end(), "Check for Updates\u2026");
    ASSERT_NE(check, lines.end());
    // "Check for Updates…" comes right after the first separator and before "Open TOLVI Router".
    EXPECT_EQ(*(check - 1), "-");
    EXPECT_EQ(*(check + 1), "Open TOLVI Router");
}

class OlderSystemMenuTest : public MenuTest {
protected:
    // The built-in world with only the system version lowered to 12.7.0.
    host::World world() override {
        host::World w = host::World::builtIn();
        w.osVersion = {12, 7, 0};
        return w;
    }
};

TEST_F(OlderSystemMenuTest, BeforeMacOS13OpenAtLoginIsOffWithAReason) {
    launch();
    QAction* login = menuLine("Open at Login");
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->isEnabled());
    EXPECT_FALSE(login->isCheckable());
    EXPECT_EQ(login->toolTip(), "Needs macOS 13 or later");
    // Calling the slot directly, past the disabled line, must still make no login entry.
    delegate->statusMenu().toggleLaunchAtLogin();
    EXPECT_FALSE(fs::exists(servicemanagement::autostartEntryPath()));
}

} // namespace
