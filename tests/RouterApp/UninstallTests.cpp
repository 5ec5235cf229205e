// Self-removal. The shell command runs for real through the scripting facility and /bin/sh, after the
// simulated Mac's administrator prompt, on the Mac's root of the test: a bundle path with every
// character that quoting must survive is removed exactly and nothing beside it; the driver goes with
// its receipt and the audio server restarts, unless the other product needs the driver.
#include "AppFixture.h"

#include "UninstallCommand.h"

#include "VirtualDevices.h"

#include <CoreFoundation/CFRef.h>
#include <Foundation/NSAppleScript.h>
#include <ServiceManagement/SMAppService.h>
#include <host/SystemServices.h>

#include <algorithm>

using namespace apptest;
using shell::UninstallCommand::Plan;

namespace {

// Every character the command's two levels of quoting must carry: quotes, a backslash, a dollar sign,
// a back quote and spaces.
const std::string awkwardName = R"(TOLVI Router 'copy' "2" \ $HOME `id` .app)";

// Returns 0 when the administrator script runs the command without error, -1 when no script can be
// built from the source, and otherwise the error number that the script's error dictionary
// carries, so a test can assert on a plain number.
long runScript(const std::string& command, const std::string& prompt) {
    const auto script =
        NSAppleScript::withSource(shell::UninstallCommand::administratorScript(command, prompt));
    if (!script)
        return -1;
    EXPECT_EQ(script->command(), command) << "the script hands the command over unchanged";
    // It is filled only when execution fails, and on that path it is taken into a cf::Ref before
    // its number is read.
    CFDictionaryRef info = nullptr;
    if (script->executeAndReturnError(&info))
        return 0;
    const cf::Ref<CFDictionaryRef> owned(info);
    long number = 0;
    // The error number is read as a long from the dictionary's NSAppleScriptErrorNumber entry, and
    // that number becomes the result.
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(info, NSAppleScriptErrorNumber)),
                     kCFNumberLongType, &number);
    return number;
}

// Each test gets a simulated Mac on a temporary root, a host started on that root, the awkwardly
// named bundle, and three neighbours that a quoting slip could reach.
class UninstallCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::World world = host::World::builtIn();
        world.root = mac.root();
        // The world's root is the test's folder, so every removal the real shell command makes
        // lands inside that folder.
        host = host::Host::start(world);
        // The server job's pid before and after a command shows whether the server was restarted,
        // and its request list shows how it was asked to stop.
        job = host->system().audioServerJob();
        bundle = mac.installApp(awkwardName);
        // Neighbours that must stay: a program with a similar name, and a file named like the
        // expansion a careless quoting would make.
        neighbours = {mac.installApp("TOLVI Router.app"), mac.root() / "Applications/TOLVI Router 'copy'",
                      mac.path() / "HOME"};
        // Until here the second neighbour is only a path; now it is a folder named like the bundle
        // path cut at its first quote.
        fs::create_directories(neighbours[1]);
        // The third neighbour is a file named HOME, which an expanded $HOME or a split path could
        // name.
        std::ofstream(neighbours[2]) << "keep";
    }
    // Stopping the host after each test lets the next set-up, or a restart inside a test, start a
    // fresh one.
    void TearDown() override { host::Host::stop(); }

    // True while the receipt for that package id still exists under the test's root, where
    // host::SystemTools::receipt places it.
    bool receipt(const char* id) const { return fs::exists(host::SystemTools::receipt(mac.root(), id)); }

    MacFolder mac;
    std::shared_ptr<host::Host> host;
    host::AudioServerJob* job = nullptr;
    fs::path bundle;
    std::vector<fs::path> neighbours;
};

// This is the full removal, with no other product needing the driver: one prompt, and the bundle,
// both receipts and the driver all gone. The neighbours are kept, the server is restarted after a
// single TERM, and the bridge device is gone afterwards.
TEST_F(UninstallCommandTest, TheBundleTheDriverAndTheirReceiptsGoAndTheAudioServerRestarts) {
    const pid_t server = job->pid();
    ASSERT_NE(host->objects().deviceID(bridgeUID), 0u);
    // The plan's fields are, in order, the bundle's path, whether the other product needs the
    // driver, and the root the command works on.
    const Plan plan{bundle.string(), false, mac.root()};
    EXPECT_EQ(runScript(shell::UninstallCommand::command(plan), shell::ShellTexts::uninstallPrompt(false)),
              0);
    EXPECT_EQ(host->system().administratorPrompt().shown(),
              std::vector<std::string>{"TOLVI Router wants to remove itself and its audio driver."});
    EXPECT_FALSE(fs::exists(bundle));
    for (const fs::path& kept : neighbours)
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_FALSE(receipt("com.tolvi.router"));
    EXPECT_FALSE(receipt("com.tolvi.audiobridge.driver.pkg"));
    EXPECT_FALSE(fs::exists(mac.root() / shell::UninstallCommand::driverBundle));
    // A new pid together with the single TERM request shows that the server quit by itself and was
    // started again.
    EXPECT_NE(job->pid(), server);
    EXPECT_EQ(job->requests(), std::vector<std::string>{"signal TERM"}) << "the server quit when asked";
    EXPECT_EQ(host->objects().deviceID(bridgeUID), 0u) << "the new server no longer loads the driver";
}

// Each case starts a new host, so the job's flags apply to a fresh server. The empty bundle path
// leaves only the driver and server steps in the command.
TEST_F(UninstallCommandTest, AServerThatHoldsOnIsRestartedAndThenKilled) {
    struct Case {
        bool ignoresQuit;
        bool kickstartFails;
        std::vector<std::string> requests;
    };
    // In the first case the server ignores TERM, so a kickstart follows. In the second the
    // kickstart fails as well, so KILL is the last request.
    const Case cases[] = {
        {true, false, {"signal TERM", "kickstart -k"}},
        {true, true, {"signal TERM", "kickstart -k", "signal KILL"}},
    };
    for (const Case& c : cases) {
        host::Host::stop();
        host::World world = host::World::builtIn();
        world.root = mac.root();
        host = host::Host::start(world);
        job = host->system().audioServerJob();
        job->setIgnoresQuit(c.ignoresQuit);
        job->setKickstartFails(c.kickstartFails);
        const pid_t server = job->pid();
        // The prompt text is arbitrary here; only the requests the job receives and the new pid
        // are checked.
        EXPECT_EQ(runScript(shell::UninstallCommand::command({"", false, mac.root()}), "x"), 0);
        // The last request may still be on its way to launchd when the command ends.
        EXPECT_TRUE(
            waitUntil([&] { return job->requests().size() == c.requests.size() && job->pid() != server; }));
        // The requests must arrive in exactly this order, with none beyond the case's list.
        EXPECT_EQ(job->requests(), c.requests);
    }
}

// When the driver is needed elsewhere, the command must name neither the driver bundle nor the
// audio server. Only the bundle and its own receipt go; the server keeps its pid, gets no
// requests, and the bridge device stays.
TEST_F(UninstallCommandTest, WhenTheOtherProductNeedsTheDriverItStaysAndTheServerRunsOn) {
    const pid_t server = job->pid();
    const std::string command = shell::UninstallCommand::command({bundle.string(), true, mac.root()});
    EXPECT_EQ(command.find("TolviAudioBridge"), std::string::npos);
    EXPECT_EQ(command.find("coreaudiod"), std::string::npos);
    EXPECT_EQ(runScript(command, shell::ShellTexts::uninstallPrompt(true)), 0);
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_FALSE(receipt("com.tolvi.router"));
    EXPECT_TRUE(receipt("com.tolvi.audiobridge.driver.pkg"));
    EXPECT_TRUE(fs::exists(mac.root() / shell::UninstallCommand::driverBundle));
    EXPECT_EQ(job->pid(), server);
    EXPECT_TRUE(job->requests().empty());
    EXPECT_NE(host->objects().deviceID(bridgeUID), 0u);
}

// A receipt already missing and a bundle that cannot be removed must still leave the command's
// status at 0.
TEST_F(UninstallCommandTest, OneFailedStepDoesNotFailTheWhole) {
    // The receipts are gone already and the bundle cannot be removed (its folder is read-only for a
    // user; for root the removal simply succeeds).
    fs::remove(host::SystemTools::receipt(mac.root(), "com.tolvi.router"));
    // Without owner write on its parent, rm cannot remove the bundle for a non-root user; the bit
    // is added back after the run.
    fs::permissions(bundle.parent_path(), fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(runScript(shell::UninstallCommand::command({bundle.string(), true, mac.root()}), "x"), 0);
    fs::permissions(bundle.parent_path(), fs::perms::owner_write, fs::perm_options::add);
}

// Without a root, no driver, receipt or server steps appear. A bundle gives one quoted rm followed
// by "; true", and no bundle gives just "true", so both commands end with status 0.
TEST(UninstallCommandTextTest, WithoutASystemRootOnlyTheBundleIsNamed) {
    EXPECT_EQ(shell::UninstallCommand::command({"/Applications/TOLVI Router.app", false, {}}),
              "/bin/rm -rf -- '/Applications/TOLVI Router.app'; true");
    EXPECT_EQ(shell::UninstallCommand::command({"", false, {}}), "true");
}

// Round trip: shellWord quotes the text for /bin/sh and scriptLiteral escapes the whole command
// for the script's string literal. printf '%s' then gives the word back, so the script's result
// must equal the text, including the empty string and a newline.
TEST(UninstallQuotingTest, AnyTextSurvivesBothLevelsOfQuoting) {
    for (const std::string& text : {std::string("plain"), std::string(R"(a'b"c\d$e`f g)"), std::string("''"),
                                    std::string("\\\"\\"), std::string("line\nbreak"), std::string()}) {
        const std::string command = "printf '%s' " + shell::UninstallCommand::shellWord(text);
        const auto script = NSAppleScript::withSource("do shell script \"" +
                                                      shell::UninstallCommand::scriptLiteral(command) + "\"");
        ASSERT_TRUE(script) << text;
        // Here the script's result is the shell's output, compared with the original text.
        EXPECT_EQ(script->executeAndReturnError(nullptr), text);
    }
}

// The delegate's side: the confirmation's texts, and what each answer leads to.
class UninstallTest : public DelegateTest {
protected:
    // When otherProduct is set, a non-running app with its own bundle id is added to the world,
    // and the uninstall then keeps the driver.
    host::World world() override {
        host::World w = host::World::builtIn();
        if (otherProduct) {
            host::AppConfig quandel;
            quandel.bundleID = "com.quandelpro.app";
            quandel.name = "Quandel Pro";
            quandel.running = false;
            w.apps.push_back(quandel);
        }
        return w;
    }
    void SetUp() override {
        DelegateTest::SetUp();
        bundlePath = mac.installApp(awkwardName);
    }
    // Creates two virtual devices, one with double quotes in its name, and returns the list as it
    // stands afterwards; the cancel test compares it with the list after cancelling.
    std::vector<audiocore::VirtualDevice> twoDevices() {
        audiocore::VirtualDevices::create("Podcast Mic");
        audiocore::VirtualDevices::create("Stream \"Mix\"");
        return audiocore::VirtualDevices::list();
    }

    bool otherProduct = false;
};

TEST_F(UninstallTest, TheConfirmationSaysWhatGoes) {
    const std::vector<audiocore::VirtualDevice> two{{"a", "Podcast Mic"}, {"b", "Stream Mix"}};
    struct Case {
        std::vector<audiocore::VirtualDevice> devices;
        bool otherProduct;
        std::string text;
    };
    // Paragraphs are separated by blank lines. The devices appear only when there are some, listed
    // in parentheses in the given order. The driver paragraph differs only by whether the other
    // product is present.
    const Case cases[] = {
        {{},
         false,
         "TOLVI Router and its settings are removed.\n\nThe TOLVI Audio Bridge driver is removed too; macOS "
         "asks "
         "for your password, and sound pauses for a few seconds."},
        {two, false,
         "TOLVI Router and its settings are removed.\n\nIts virtual devices (Podcast Mic, Stream Mix) are "
         "deleted; apps that use them as a microphone will need another one.\n\nThe TOLVI Audio Bridge "
         "driver "
         "is removed too; macOS asks for your password, and sound pauses for a few seconds."},
        {{},
         true,
         "TOLVI Router and its settings are removed.\n\nThe TOLVI Audio Bridge driver stays, because Quandel "
         "Pro uses it."},
    };
    for (const Case& c : cases) {
        const Alert alert = shell::Uninstaller::confirmation(c.devices, c.otherProduct);
        EXPECT_EQ(alert.messageText, "Uninstall TOLVI Router?");
        EXPECT_EQ(alert.informativeText.toStdString(), c.text);
        EXPECT_EQ(alert.buttons, (QStringList{"Uninstall", "Cancel"}));
        EXPECT_TRUE(alert.firstButtonDestructive);
    }
}

TEST_F(UninstallTest, CancellingTheConfirmationChangesNothing) {
    launch();
    const auto devices = twoDevices();
    // Answers are button indices taken in order of the alerts shown: 0 is Uninstall and 1 is
    // Cancel.
    answers = {1};
    delegate->uninstaller().uninstall();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].informativeText.contains("(Podcast Mic, Stream \"Mix\")"));
    EXPECT_EQ(alertsOver[0], window()) << "over the window while it is open";
    window()->close();
    // Asked again with the window closed, the confirmation must have no window to attach to.
    delegate->uninstaller().uninstall();
    ASSERT_EQ(alertsOver.size(), 2u);
    EXPECT_EQ(alertsOver[1], nullptr) << "over no window while it is closed";
    EXPECT_EQ(audiocore::VirtualDevices::list(), devices);
    EXPECT_TRUE(fs::exists(bundlePath));
    EXPECT_TRUE(delegate->model().engine().snapshot().running);
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(host::Host::current()->system().administratorPrompt().shown().empty());
}

// Devices are deleted and the login item unregistered before the password prompt. Cancelling the
// prompt leaves those changes, but the bundle and preferences stay, routing restarts, and no
// second alert follows.
TEST_F(UninstallTest, CancellingThePasswordPromptKeepsTheProgramRunningWithoutItsDevicesAndLoginItem) {
    launch();
    twoDevices();
    // Registering the login item first lets the status check below show that the uninstall
    // unregistered it.
    ASSERT_TRUE(SMAppService::mainApp().registerAndReturnError(nullptr));
    host::Host::current()->system().administratorPrompt().setAnswer(
        foundation::AdministratorAuthority::Answer::cancelled);
    answers = {0};
    delegate->uninstaller().uninstall();
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(delegate->model().engine().snapshot().running) << "routing starts again";
    EXPECT_TRUE(audiocore::VirtualDevices::list().empty()) << "deleted before the prompt";
    EXPECT_NE(SMAppService::mainApp().status(), SMAppServiceStatusEnabled);
    EXPECT_TRUE(fs::exists(bundlePath));
    EXPECT_TRUE(delegate->model().preferences().flush());
    EXPECT_TRUE(fs::exists(mac.preferences()));
    EXPECT_EQ(alerts.size(), 1u) << "no alert after a cancel";
}

// The save that saveSoon makes due must not run after removal; neither may the window's frame save
// run during exit, or the preferences would exist again.
TEST_F(UninstallTest, ASuccessfulRemovalLeavesNoPreferencesAndExitsWithoutSaving) {
    launch();
    delegate->model().save();
    ASSERT_TRUE(delegate->model().preferences().flush());
    ASSERT_TRUE(fs::exists(mac.preferences()));
    // A change whose save would still be due.
    delegate->model().engine().setOutputGain(delegate->model().snapshot().outputs.at(0).id, -30);
    delegate->model().saveSoon();
    answers = {0};
    bool preferencesAtExit = true;
    // Runs when the program exits. It records whether the preferences exist at that moment, then
    // resizes the window and saves its frame, so the final checks show that no write brought them
    // back.
    environmentExit = [&] {
        preferencesAtExit = fs::exists(mac.preferences());
        // Nothing writes them back, the window's frame included.
        window()->resize(1000, 700);
        window()->saveFrame();
    };
    delegate->uninstaller().uninstall();
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_FALSE(preferencesAtExit);
    EXPECT_FALSE(fs::exists(mac.preferences()));
    EXPECT_FALSE(fs::exists(mac.preferences().parent_path())) << "its folder held nothing else";
    EXPECT_FALSE(fs::exists(bundlePath));
    EXPECT_TRUE(fs::exists(mac.root() / "Applications")) << "only the bundle went";
    EXPECT_FALSE(fs::exists(mac.root() / shell::UninstallCommand::driverBundle));
    EXPECT_EQ(host::Host::current()->system().administratorPrompt().shown(),
              std::vector<std::string>{"TOLVI Router wants to remove itself and its audio driver."});
}

// Only files of the program's own writers go: its lock, instance and stray temporary files.
// Another program's file and the backup copy stay.
TEST_F(UninstallTest, EverythingOfTheProgramInItsSettingsFolderGoesAndNothingElse) {
    launch();
    delegate->model().save();
    ASSERT_TRUE(delegate->model().preferences().flush());
    const fs::path folder = mac.preferences().parent_path();
    // What the program and its writers that died leave beside the file (2147483646 is no process's
    // id); another program's file, and the user's own copy of the settings.
    for (const char* left : {"TOLVI Router.json.lock", "TOLVI Router.json.instance",
                             "TOLVI Router.json.tolvi-2147483646-Ab12Cd.tmp"})
        std::ofstream(folder / left) << "left";
    for (const char* kept : {"Other Program.conf", "TOLVI Router.json.backup"})
        std::ofstream(folder / kept) << "keep";
    answers = {0};
    delegate->uninstaller().uninstall();
    ASSERT_EQ(exits, std::vector<int>{0});
    std::vector<std::string> remaining;
    for (const auto& entry : fs::directory_iterator(folder))
        remaining.push_back(entry.path().filename().string());
    // directory_iterator gives no defined order, so the names are sorted before they are compared.
    std::sort(remaining.begin(), remaining.end());
    EXPECT_EQ(remaining, (std::vector<std::string>{"Other Program.conf", "TOLVI Router.json.backup"}));
}

// The second path climbs out of the root with "..". Only its lexically normalised form shows that
// it lies outside, and that form is what the alert names.
TEST_F(UninstallTest, AProgramOutsideTheMacIsLeftWhereItIsAndTheUserIsTold) {
    // A copy in a build tree, run on a Mac whose root is elsewhere; and a path that only seems to lie
    // in the root.
    for (const fs::path& outside :
         {mac.path() / "build" / "TOLVI Router.app",
          mac.root() / "Applications" / ".." / ".." / "elsewhere" / "TOLVI Router.app"}) {
        SCOPED_TRACE(outside);
        fs::create_directories(outside.parent_path());
        fs::copy(TOLVI_APP_BUNDLE, outside, fs::copy_options::recursive);
        bundlePath = outside;
        alerts.clear();
        exits.clear();
        launch();
        // The two answers are for the confirmation and for the alert about what could not be
        // removed.
        answers = {0, 0};
        delegate->uninstaller().uninstall();
        EXPECT_TRUE(fs::exists(outside / "Contents"));
        ASSERT_EQ(alerts.size(), 2u);
        EXPECT_EQ(alerts[1].messageText, "TOLVI Router could not remove everything");
        EXPECT_EQ(alerts[1].informativeText.toStdString(),
                  "TOLVI Router stays in " + outside.lexically_normal().string() +
                      ", because it lies outside this Mac. Move it to the Trash to "
                      "finish.");
        EXPECT_FALSE(fs::exists(mac.root() / shell::UninstallCommand::driverBundle)) << "the rest still goes";
        EXPECT_EQ(exits, std::vector<int>{0});
        // Releasing the delegate and stopping the host let the next pass launch on a fresh host.
        delegate.reset();
        host::Host::stop();
    }
}

// With the prompt failing, the bundle stays, but the preferences are gone already. A second alert
// with the default button says how to finish, and the program still exits 0.
TEST_F(UninstallTest, AFailedRemovalSaysHowToFinishAndStillEnds) {
    launch();
    host::Host::current()->system().administratorPrompt().setAnswer(
        foundation::AdministratorAuthority::Answer::failed);
    answers = {0, 0};
    delegate->uninstaller().uninstall();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].messageText, "TOLVI Router could not remove everything");
    EXPECT_EQ(alerts[1].informativeText, "Move TOLVI Router from Applications to the Trash to finish.");
    EXPECT_TRUE(alerts[1].buttons.empty()) << "the default single button";
    EXPECT_TRUE(fs::exists(bundlePath));
    EXPECT_FALSE(fs::exists(mac.preferences()));
    EXPECT_EQ(exits, std::vector<int>{0});
}

// The program's path is a plain folder, not a bundle. Uninstalling still exits 0, but that folder
// is not removed.
TEST_F(UninstallTest, AProgramNotInABundleIsNotRemovedWithItsFolder) {
    bundlePath = mac.root() / "usr/local/bin";
    fs::create_directories(bundlePath);
    launch();
    answers = {0};
    delegate->uninstaller().uninstall();
    EXPECT_TRUE(fs::exists(bundlePath));
    EXPECT_EQ(exits, std::vector<int>{0});
}

class UninstallWithOtherProductTest : public UninstallTest {
protected:
    // otherProduct is set before UninstallTest::SetUp runs, so the world built there already
    // contains the other product.
    void SetUp() override {
        otherProduct = true;
        UninstallTest::SetUp();
    }
};

// The driver stays: the prompt names only the program, the driver bundle remains, and the audio
// server gets no requests.
TEST_F(UninstallWithOtherProductTest, TheDriverStaysForTheOtherProduct) {
    launch();
    answers = {0};
    delegate->uninstaller().uninstall();
    ASSERT_FALSE(alerts.empty());
    EXPECT_TRUE(alerts[0].informativeText.contains("stays, because Quandel Pro uses it"));
    EXPECT_EQ(host::Host::current()->system().administratorPrompt().shown(),
              std::vector<std::string>{"TOLVI Router wants to remove itself."});
    EXPECT_FALSE(fs::exists(bundlePath));
    EXPECT_TRUE(fs::exists(mac.root() / shell::UninstallCommand::driverBundle));
    EXPECT_TRUE(host::Host::current()->system().audioServerJob()->requests().empty());
    EXPECT_EQ(exits, std::vector<int>{0});
}

} // namespace
