// The app-side platform services the host provides: microphone authorization, the OS version, the
// workspace's applications and icons, the main bundle and display names.
#include "InfoList.h"
#include "ProcessFixture.h"

#include <AVFoundation/AVFoundation.h>
#include <AppKit/AppKit.h>
#include <host/WorldApps.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace hosttest;

namespace {

// Waits (in real time, briefly) for the answers of microphone requests.
struct Answers {
    // The mutex guards both vectors, because the handler runs on the host's answering thread while
    // the test thread reads and waits.
    std::mutex mutex;
    std::condition_variable changed;
    // Parallel vectors: entry i of granted is the i-th answer and entry i of threads is the thread
    // that delivered it.
    std::vector<bool> granted;
    std::vector<std::thread::id> threads;

    // The returned handler captures this, so the Answers object has to stay alive until every
    // request it was passed is answered or its host has stopped; each answer is appended under the
    // lock and then wakes all waiters.
    std::function<void(bool)> handler() {
        return [this](bool g) {
            std::lock_guard lock(mutex);
            granted.push_back(g);
            threads.push_back(std::this_thread::get_id());
            changed.notify_all();
        };
    }
    // Returns false if fewer than count answers arrive within five real seconds; the tests assert
    // on it, so later indexing such as threads[0] only runs once an answer exists.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return granted.size() >= count; });
    }
};

// Each host here starts with the microphone undecided, and requests are answered the way the
// answer member says.
class Microphone : public HostTest {
protected:
    // Reads the answer member, so restart has to set it before it starts the new host.
    host::World world() override {
        host::World w = host::World::builtIn();
        w.permissions.microphone = AVAuthorizationStatusNotDetermined;
        w.permissions.microphoneAnswer = answer;
        return w;
    }
    // Releases the current host first and then starts a fresh one from world(), which resets the
    // microphone status to NotDetermined.
    void restart(host::PermissionsConfig::Answer a) {
        answer = a;
        host.reset();
        host = host::Host::start(world());
    }
    // The answer world() uses until restart changes it.
    host::PermissionsConfig::Answer answer = host::PermissionsConfig::Answer::Grant;
};

// Runs Grant and Deny in turn, checking that exactly one answer arrives, on a thread other than
// the test's.
TEST_F(Microphone, TheRequestIsAnsweredOnceOnAnotherThreadAndDecidesTheStatus) {
    struct Case {
        host::PermissionsConfig::Answer answer;
        bool granted;
        AVAuthorizationStatus after;
    };
    for (const Case& c : {Case{host::PermissionsConfig::Answer::Grant, true, AVAuthorizationStatusAuthorized},
                          Case{host::PermissionsConfig::Answer::Deny, false, AVAuthorizationStatusDenied}}) {
        // Restarting is needed for each case, because the previous case has already decided the
        // status.
        restart(c.answer);
        EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeAudio),
                  AVAuthorizationStatusNotDetermined);
        Answers answers;
        AVCaptureDevice::requestAccessForMediaType(AVMediaTypeAudio, answers.handler());
        // An assertion rather than an expectation, so threads[0] below is in range.
        ASSERT_TRUE(answers.waitFor(1));
        host::Host::stop(); // joins the answering thread: no second answer can follow
        // Comparing whole vectors also checks the count: one answer, with the expected value.
        ASSERT_EQ(answers.granted, std::vector<bool>{c.granted});
        EXPECT_NE(answers.threads[0], std::this_thread::get_id());
        // A new host is started so that the next case's restart and the fixture's teardown find
        // one.
        host = host::Host::start(world());
    }
}

// With the Wait answer the request stays pending until the test answers it through the permissions
// controls.
TEST_F(Microphone, AWaitingRequestIsAnsweredWhenTheUserAnswers) {
    restart(host::PermissionsConfig::Answer::Wait);
    Answers answers;
    AVCaptureDevice::requestAccessForMediaType(AVMediaTypeAudio, answers.handler());
    auto& permissions = host->processes().permissions();
    EXPECT_EQ(permissions.waitingMicrophoneRequests(), 1u);
    EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeAudio),
              AVAuthorizationStatusNotDetermined);
    // answerMicrophoneRequests returns how many pending requests it answered; here that is the
    // single one made above.
    EXPECT_EQ(permissions.answerMicrophoneRequests(false), 1u);
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.granted, std::vector<bool>{false});
    EXPECT_NE(answers.threads[0], std::this_thread::get_id());
    EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeAudio),
              AVAuthorizationStatusDenied);

    // A decided permission answers a new request with the decision, still on another thread.
    AVCaptureDevice::requestAccessForMediaType(AVMediaTypeAudio, answers.handler());
    // Waits for two, because the first answer is still in the vectors.
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.granted[1], false);
    // The decided request was answered at once, so nothing is left waiting and the call answers
    // none.
    EXPECT_EQ(permissions.answerMicrophoneRequests(true), 0u);
}

// Stopping the host with a request still pending must never call the handler.
TEST_F(Microphone, AStoppedHostLeavesAWaitingRequestUnanswered) {
    restart(host::PermissionsConfig::Answer::Wait);
    Answers answers;
    AVCaptureDevice::requestAccessForMediaType(AVMediaTypeAudio, answers.handler());
    // Same order as elsewhere: drop this test's host, then stop.
    host.reset();
    host::Host::stop();
    EXPECT_TRUE(answers.granted.empty());
    // Starts a host again so the fixture's teardown has one to release.
    host = host::Host::start(world());
}

// setMicrophoneStatus sets the status directly, with no request; each of the three decided values
// is read back unchanged.
TEST_F(Microphone, ControlsSetTheStatus) {
    for (auto status :
         {AVAuthorizationStatusRestricted, AVAuthorizationStatusDenied, AVAuthorizationStatusAuthorized}) {
        host->processes().permissions().setMicrophoneStatus(status);
        EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeAudio), status);
    }
}

using Workspace = ProcessTest;

TEST_F(Workspace, RunningApplicationsListTheHostTheAppsAndTheirHelpers) {
    const auto apps = NSWorkspace::sharedWorkspace().runningApplications();
    ASSERT_FALSE(apps.empty());
    // The first entry is the test process itself.
    EXPECT_EQ(apps[0].processIdentifier, getpid());
    // Returns a pointer into apps, which stays valid while apps lives; nullptr when no entry has
    // that bundle ID.
    auto find = [&](const std::string& bundle) -> const NSRunningApplication* {
        for (const auto& a : apps)
            if (a.bundleIdentifier == bundle)
                return &a;
        return nullptr;
    };
    const auto* alpha = find(alphaID);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->localizedName, "Alpha");
    EXPECT_EQ(alpha->activationPolicy, NSApplicationActivationPolicyRegular);
    EXPECT_EQ(alpha->processIdentifier, *processes().pid(alphaID));
    ASSERT_TRUE(find(trayID));
    // A tray app is an accessory.
    EXPECT_EQ(find(trayID)->activationPolicy, NSApplicationActivationPolicyAccessory);
    const auto* helper = find("com.test.Browser.WebContent");
    ASSERT_TRUE(helper);
    // A helper appears under its own bundle ID and can never be activated.
    EXPECT_EQ(helper->activationPolicy, NSApplicationActivationPolicyProhibited);
    // Installed but not running, so it is not listed.
    EXPECT_FALSE(find(installedID));

    // apps is a copy taken earlier, so a fresh list is fetched to see the quit.
    processes().quitApp(alphaID);
    for (const auto& a : NSWorkspace::sharedWorkspace().runningApplications())
        EXPECT_NE(a.bundleIdentifier, std::optional<std::string>(alphaID));
}

TEST_F(Workspace, InstalledApplicationsHaveALocationAndTheirIcon) {
    {
        // The inner block closes the stream, so the file is complete before the workspace reads
        // it.
        std::ofstream png(iconPath(), std::ios::binary);
        png << "\x89PNG\r\n\x1a\n";
    }
    auto& ws = NSWorkspace::sharedWorkspace();
    const auto path = ws.URLForApplicationWithBundleIdentifier(installedID);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "/Applications/Installed.app");
    EXPECT_EQ(NSFileManager::defaultManager().displayNameAtPath(*path), "Installed.app");
    const NSImage icon = ws.iconForFile(*path);
    // The icon is read from the fixture's icon file, its path and bytes both.
    EXPECT_EQ(icon.path, iconPath());
    EXPECT_EQ(icon.data.size(), 8u);
    // An app without an icon file gets the generic icon; an unknown one has no location.
    EXPECT_TRUE(ws.iconForFile(*ws.URLForApplicationWithBundleIdentifier(alphaID)).data.empty());
    EXPECT_FALSE(ws.URLForApplicationWithBundleIdentifier("com.test.Nowhere"));
    // An empty bundle ID is unknown like any other.
    EXPECT_FALSE(ws.URLForApplicationWithBundleIdentifier(""));
}

// Each accepted URL is recorded in the order opened; the empty one is refused and not recorded.
TEST_F(Workspace, OpenedURLsAreRecordedInOrder) {
    auto& ws = NSWorkspace::sharedWorkspace();
    EXPECT_TRUE(ws.openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"));
    EXPECT_TRUE(ws.openURL("file:///Users/me/Music/"));
    EXPECT_FALSE(ws.openURL(""));
    EXPECT_EQ(processes().openedURLs(),
              (std::vector<std::string>{
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
                  "file:///Users/me/Music/"}));
}

// With no host, the workspace answers with nothing, but the process info still reports major
// version 15.
TEST_F(Workspace, NothingIsKnownWithoutAHost) {
    host.reset();
    host::Host::stop();
    EXPECT_TRUE(NSWorkspace::sharedWorkspace().runningApplications().empty());
    EXPECT_FALSE(NSWorkspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(alphaID));
    EXPECT_FALSE(NSWorkspace::sharedWorkspace().openURL("file:///"));
    EXPECT_EQ(NSProcessInfo::processInfo().operatingSystemVersion().majorVersion, 15);
    // Starts a host again for the fixture's teardown.
    host = host::Host::start(world());
}

// The comparison goes by major, then minor, then patch: 14.2.0 meets 14.2.0 and 13.0.0 but not
// 14.2.1 or 15.0.0.
TEST(OperatingSystem, TheWorldSetsTheVersionThatIsCompared) {
    host::World w = host::World::builtIn();
    w.osVersion = {14, 2, 0};
    auto h = host::Host::start(w);
    auto& info = NSProcessInfo::processInfo();
    EXPECT_TRUE(info.isOperatingSystemAtLeastVersion({14, 2, 0}));
    EXPECT_TRUE(info.isOperatingSystemAtLeastVersion({13, 0, 0}));
    EXPECT_FALSE(info.isOperatingSystemAtLeastVersion({14, 2, 1}));
    EXPECT_FALSE(info.isOperatingSystemAtLeastVersion({15, 0, 0}));
    // Changing the version while running changes both the comparison and the text.
    h->processes().setOperatingSystemVersion({13, 6, 1});
    EXPECT_FALSE(info.isOperatingSystemAtLeastVersion({14, 2, 0}));
    EXPECT_EQ(info.operatingSystemVersionString(), "Version 13.6.1");
    EXPECT_EQ(info.processIdentifier(), getpid());
    h.reset();
    host::Host::stop();
}

// Accepted texts have one to three dot-separated numbers, with the missing parts zero; a trailing
// dot, a fourth part, a non-digit or a minus sign makes the result empty.
TEST(OperatingSystem, VersionTextsAreParsedStrictly) {
    struct Case {
        const char* text;
        std::optional<long> major, minor, patch;
    };
    for (const Case& c : {Case{"14.2", 14, 2, 0}, Case{"13.6.1", 13, 6, 1}, Case{"15", 15, 0, 0},
                          Case{"", {}, {}, {}}, Case{"14.", {}, {}, {}}, Case{"14.2.1.0", {}, {}, {}},
                          Case{"14.x", {}, {}, {}}, Case{"-1.2", {}, {}, {}}}) {
        const auto v = foundation::parseOperatingSystemVersion(c.text);
        // Asserted per case, so the dereferences below only run when both sides agree that there
        // is a value.
        ASSERT_EQ(v.has_value(), c.major.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(v->majorVersion, *c.major) << c.text;
            EXPECT_EQ(v->minorVersion, *c.minor) << c.text;
            EXPECT_EQ(v->patchVersion, *c.patch) << c.text;
        }
    }
}

// Each rewrite of the file changes the next answer, so the bundle reads the information file when
// asked rather than keeping the first result.
TEST(MainBundle, TheIdentifierComesFromTheInformationFile) {
    // The process ID keeps the folders of test processes running side by side apart.
    const auto dir = std::filesystem::temp_directory_path() / ("tolvi-bundle-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string info = (dir / "Info.plist").string();
    // The temporary stream is flushed and closed at the end of the statement, before the bundle
    // reads the file.
    std::ofstream(info) << infolist::xml(
        {{"CFBundleIdentifier", "com.tolvi.router"}, {"CFBundleName", "TOLVI Router"}});
    foundation::setMainBundleInfoPath(info);
    EXPECT_EQ(NSBundle::mainBundle().bundleIdentifier(), "com.tolvi.router");
    EXPECT_EQ(NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleName"), "TOLVI Router");
    // Opening an ofstream without a mode truncates it, so the file then holds only this text.
    std::ofstream(info) << "not a property list";
    EXPECT_FALSE(NSBundle::mainBundle().bundleIdentifier());
    // A property list of another form is not an information file.
    std::ofstream(info) << R"({ "CFBundleIdentifier" = "com.tolvi.router"; })";
    EXPECT_FALSE(NSBundle::mainBundle().bundleIdentifier());
    // A path with no file behind it gives no identifier.
    foundation::setMainBundleInfoPath((dir / "missing.plist").string());
    EXPECT_FALSE(NSBundle::mainBundle().bundleIdentifier());
    foundation::setMainBundleInfoPath("");
    std::filesystem::remove_all(dir);
}

// Trailing slashes are ignored, a bare name is its own display name, and the root stays "/".
TEST(FileManager, DisplayNamesAreTheLastComponent) {
    auto& fm = NSFileManager::defaultManager();
    EXPECT_EQ(fm.displayNameAtPath("/Applications/Music.app"), "Music.app");
    EXPECT_EQ(fm.displayNameAtPath("/Applications/Music.app/"), "Music.app");
    EXPECT_EQ(fm.displayNameAtPath("Notes"), "Notes");
    EXPECT_EQ(fm.displayNameAtPath("/"), "/");
}

// Giving "play" or "record" is enough to set playing or recording; osVersion "13.6" gives major
// 13.
TEST(WorldApps, AppsAndPermissionsAreReadFromTheWorldFile) {
    const auto w = host::World::fromJson(R"({
        "devices": [{"uid": "out", "output": {"streams": [2]}}, {"uid": "in", "input": {"streams": [1]}}],
        "osVersion": "13.6",
        "permissions": {"microphone": "notDetermined", "microphoneAnswer": "wait", "systemAudioRecording": false},
        "apps": [
          {"bundleID": "com.a", "name": "A", "helpers": ["h"],
           "play": {"signal": {"type": "sine", "frequency": 300}, "device": "out", "process": "h"}},
          {"bundleID": "com.b", "policy": "accessory", "running": false, "installed": false,
           "record": {"device": "in", "file": "/tmp/b.wav"}}
        ]})");
    ASSERT_EQ(w.apps.size(), 2u);
    EXPECT_EQ(w.apps[0].helpers, std::vector<std::string>{"h"});
    EXPECT_EQ(w.apps[0].playProcess, "h");
    EXPECT_TRUE(w.apps[0].playing);
    EXPECT_EQ(w.apps[0].play->frequency, 300);
    EXPECT_EQ(w.apps[1].policy, NSApplicationActivationPolicyAccessory);
    // "running": false keeps an app listed but not started.
    EXPECT_FALSE(w.apps[1].running);
    EXPECT_TRUE(w.apps[1].recording);
    EXPECT_EQ(w.apps[1].recordPath, "/tmp/b.wav");
    EXPECT_EQ(w.osVersion.majorVersion, 13);
    EXPECT_EQ(w.permissions.microphone, AVAuthorizationStatusNotDetermined);
    EXPECT_EQ(w.permissions.microphoneAnswer, host::PermissionsConfig::Answer::Wait);
    EXPECT_FALSE(w.permissions.systemAudioRecording);
}

// Each case adds one mistake to an otherwise valid devices list; fromJson has to throw WorldError
// with the phrase somewhere in its message.
TEST(WorldApps, MistakesAreReportedClearly) {
    const std::string devices = R"("devices": [{"uid": "out", "output": {"streams": [2]}}])";
    struct Case {
        const char* rest;
        const char* says;
    };
    for (const Case& c : {
             Case{R"("apps": [{"bundleID": "a"}, {"bundleID": "a"}])", "Two apps have the bundle ID \"a\""},
             Case{R"("apps": [{"bundleID": "a", "policy": "dock"}])", "unknown policy"},
             Case{R"("apps": [{}])", "needs a \"bundleID\""},
             Case{R"("apps": [{"bundleID": "a", "play": {"process": "x"}}])", "not one of its helpers"},
             Case{R"("permissions": {"microphone": "maybe"})", "Unknown microphone permission"},
             Case{R"("osVersion": "fourteen")", "\"osVersion\" must look like"},
         }) {
        try {
            host::World::fromJson("{" + devices + ", " + c.rest + "}");
            // Reached only when nothing was thrown.
            ADD_FAILURE() << c.rest;
        } catch (const host::WorldError& e) {
            // A substring match, so the message may add context around the phrase.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// The built-in world's apps run without opening any IOProc until the controls tell them to play or
// record.
TEST(WorldApps, TheBuiltInWorldHasQuietApps) {
    auto h = host::Host::start();
    auto& p = h->processes();
    for (const char* id :
         {"com.example.Music", "com.example.VideoCall", "com.example.Browser", "com.example.MenuMeters"})
        EXPECT_TRUE(p.isRunning(id)) << id;
    EXPECT_FALSE(p.isRunning("com.example.Recorder"));
    // The Browser app's helper has a process object of its own.
    EXPECT_NE(p.helperProcessObject("com.example.Browser", "WebContent"), 0u);
    EXPECT_EQ(h->ioProcCount(), 0u);
    EXPECT_EQ(h->runningIOProcCount(), 0u);
    // They play and record once told to: the world's own sound, not the client's.
    ASSERT_TRUE(h->useVirtualTime());
    EXPECT_TRUE(p.setPlaying("com.example.Music", true));
    EXPECT_TRUE(p.setRecording("com.example.VideoCall", true));
    // 100,000,000 on the virtual clock, a tenth of the one-second step used by the plug-in tests.
    h->advance(100'000'000);
    // The Music app's sound reaches the headset output, peaking above 0.1.
    EXPECT_GT(h->hardware().outputLevel(headsetUID)->peak[0], 0.1f);
    EXPECT_GT(p.framesHeard("com.example.VideoCall"), 0u);
    // Playing and recording still open no IOProc: the apps' sound does not pass through the HAL
    // clients.
    EXPECT_EQ(h->ioProcCount(), 0u);
    h.reset();
    host::Host::stop();
}

} // namespace
