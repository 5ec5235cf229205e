// The device, app, listener and virtual-device lists on the simulated Mac, and the values and names the
// window derives from them.
#include "ModelFixture.h"

#include "AudioDevices.h"
#include "VirtualDevices.h"

#include <QSignalSpy>

using namespace modeltest;
using router::RouterModel;
using router::RunningApp;

namespace {

// The browser's bundle ID, used below to mark it as playing.
constexpr const char* browserID = "com.example.Browser";

// The world gives the call app a recording device, and adds an installed app that is not running
// and whose path holds ".app" more than once.
class ListsTest : public ModelTest {
protected:
    // Builds on the base world rather than replacing it, so the usual devices and apps remain.
    host::World world() override {
        host::World w = ModelTest::world();
        // Only the call app records from the bridge, which makes it the one listener the test
        // expects.
        for (auto& app : w.apps)
            if (app.bundleID == callID)
                app.recordDevice = bridgeUID; // the call uses TOLVI Audio Bridge as its microphone
        // The path "Studio.app Tools.app" is what yields the name "Studio Tools" later: every
        // ".app" is taken out.
        host::AppConfig studio;
        studio.bundleID = "com.example.Studio";
        studio.name = "Studio";
        studio.running = false;
        studio.path = "/Applications/Studio.app Tools.app";
        w.apps.push_back(studio);
        return w;
    }
    // Returns the model's app names in its order, with a "*" after each app that plays.
    std::vector<std::string> appNames() const {
        std::vector<std::string> names;
        for (const auto& a : model->apps())
            names.push_back(a.name + (a.isPlaying ? "*" : ""));
        return names;
    }
};

TEST_F(ListsTest, AppsArePlayingOnesFirstAndListenersAreTheAppsRecordingFromDriverDevices) {
    // The model is made without a restore, so the lists come only from the refresh calls below.
    makeModel();
    // The spies count how often each signal is emitted from here on.
    QSignalSpy apps(model.get(), &RouterModel::appsChanged);
    QSignalSpy listeners(model.get(), &RouterModel::listenersChanged);
    model->refreshDevices();
    model->refreshApps();
    // The app that is not running is absent, and with nobody playing this is the order the list
    // has.
    EXPECT_EQ(appNames(), (std::vector<std::string>{"Browser", "Music", "Video Call"}));
    model->refreshApps();
    EXPECT_EQ(apps.count(), 1) << "assigned only when it changes";

    auto& processes = h->processes();
    ASSERT_TRUE(processes.setPlaying(musicID, true));
    // Marking the browser as playing is enough for it to show a "*", as the expectation below
    // checks.
    ASSERT_TRUE(processes.setPlaying(browserID, true)); // its WebContent helper plays
    ASSERT_TRUE(processes.setRecording(callID, true));
    model->refreshApps();
    EXPECT_EQ(appNames(), (std::vector<std::string>{"Browser*", "Music*", "Video Call"}));
    // The call is the only app recording, so exactly one listener entry exists.
    EXPECT_EQ(model->listeners().size(), 1u);
    // Listeners are filtered by device UID, and only the bridge has the call on it.
    EXPECT_EQ(model->listeners(std::string(bridgeUID)),
              (std::vector<RunningApp>{{callID, "Video Call", false}}));
    EXPECT_TRUE(model->isListening(callID, std::string(bridgeUID)));
    EXPECT_FALSE(model->isListening(musicID, std::string(bridgeUID)));
    // Passing no UID, or the microphone's UID, matches nobody.
    EXPECT_TRUE(model->listeners(std::nullopt).empty());
    EXPECT_TRUE(model->listeners(std::string(micUID)).empty());
    // listenersChanged fired once, although refreshApps ran three times in this test.
    EXPECT_EQ(listeners.count(), 1);

    // Before macOS 14.2 nobody is known to play and nobody to listen.
    processes.setOperatingSystemVersion({14, 1, 0});
    // With the older system version in place, the playing marks and the listeners are gone.
    model->refreshApps();
    EXPECT_EQ(appNames(), (std::vector<std::string>{"Browser", "Music", "Video Call"}));
    EXPECT_TRUE(model->listeners().empty());
}

TEST_F(ListsTest, DevicesFollowTheSystemWithTheDefaultInputAndTheBridgeAsSystemOutput) {
    makeModel();
    QSignalSpy inputs(model.get(), &RouterModel::inputsChanged);
    // Two refreshes with nothing changed emit inputsChanged only once.
    model->refreshDevices();
    model->refreshDevices();
    EXPECT_EQ(inputs.count(), 1);
    // The model's device lists match the system's lists exactly, order included.
    EXPECT_EQ(model->inputs(), audiocore::AudioDevices::inputDevices());
    EXPECT_EQ(model->outputDevices(), audiocore::AudioDevices::outputDevices());
    // In this world the default input is the headset.
    EXPECT_EQ(model->defaultInputUID(), std::string(headsetUID));
    EXPECT_FALSE(model->bridgeIsSystemOutput());

    // The first argument false selects the output side, as the expectation after the refresh
    // shows.
    ASSERT_TRUE(h->objects().setDefaultDevice(false, bridgeUID));
    model->refreshDevices();
    EXPECT_TRUE(model->bridgeIsSystemOutput());

    // The driver goes away (removed, and the audio server restarted): so does the bridge as output.
    std::filesystem::remove_all(pluginhost::PlugInHost::plugInFolder(root.path()));
    // The restart is expected to return zero here.
    EXPECT_EQ(h->plugIns().restart(), 0u);
    model->refreshDevices();
    EXPECT_FALSE(model->bridgeInstalled());
    EXPECT_FALSE(model->bridgeIsSystemOutput());
}

TEST_F(ListsTest, WhatCanStillBeAddedAndTheNamesTheWindowShows) {
    // A virtual device of the user's own, so that one output is neither the bridge nor hardware.
    const audiocore::VirtualDevice podcast = audiocore::VirtualDevices::create("Podcast");
    // The stored patch holds the microphone and the Music app as sources, the speakers, the bridge
    // and Podcast as outputs, and one cable from the microphone to the speakers.
    storePatch(R"({"sources":[{"kind":"device","deviceUID":")" + std::string(micUID) +
               R"(","name":"Mic","gainDB":0,"muted":false},
                   {"kind":"app","bundleID":"com.example.Music","name":"Music","gainDB":0,"muted":false}],
                   "outputs":[{"kind":"device","deviceUID":")" +
               std::string(speakersUID) +
               R"(","name":"Speakers","gainDB":0,"muted":false},
                              {"kind":"device","deviceUID":")" +
               std::string(bridgeUID) +
               R"(","name":"Bridge","gainDB":0,"muted":false},
                              {"kind":"device","deviceUID":")" +
               podcast.uid +
               R"(","name":"Podcast","gainDB":0,"muted":false}],
                   "cables":[[0,0]]})");
    // restoredModel() builds the model from the patch stored just above.
    restoredModel();
    const audiocore::MixSnapshot snapshot = model->snapshot(); // a copy: the tick below replaces it
    ASSERT_EQ(snapshot.outputs.size(), 3u);
    const auto speakers = snapshot.outputs[0];
    const auto bridge = snapshot.outputs[1];
    const auto virtualOutput = snapshot.outputs[2];

    EXPECT_TRUE(model->bridgeInstalled());
    EXPECT_FALSE(model->hasSystemSource());
    // The microphone is already in the patch, so it cannot be added again and the addable list is
    // one shorter.
    for (const auto& d : model->addableInputs())
        EXPECT_NE(d.uid, micUID);
    EXPECT_EQ(model->addableInputs().size(), model->inputs().size() - 1);
    // The same rule holds for app sources: Music is already used.
    for (const auto& a : model->addableApps())
        EXPECT_NE(a.bundleID, musicID);
    EXPECT_EQ(model->addableApps().size(), model->apps().size() - 1);
    // Connection is looked up by ids; an unknown output id gives false rather than failing.
    EXPECT_TRUE(model->isConnected(snapshot.sources[0].id, speakers.id));
    EXPECT_FALSE(model->isConnected(snapshot.sources[1].id, speakers.id));
    EXPECT_FALSE(model->isConnected(snapshot.sources[0].id, Uuid::random()));

    // The main device first; every other device, the user's virtual ones among them, in system order.
    model->engine().removeOutput(bridge.id);
    model->engine().removeOutput(virtualOutput.id);
    modelTick();
    // The bridge is first, then every other output device in outputDevices() order except the
    // speakers, which are still in the patch.
    std::vector<std::string> expected = {bridgeUID};
    for (const auto& d : model->outputDevices())
        if (!d.isOurBridge() && d.uid != speakersUID)
            expected.push_back(d.uid);
    std::vector<std::string> addable;
    for (const auto& d : model->addableOutputs())
        addable.push_back(d.uid);
    EXPECT_EQ(addable, expected);

    // Virtual devices are named by UID; a UID that is no longer present falls back to "virtual
    // device".
    EXPECT_EQ(model->virtualDeviceName(bridgeUID), "TOLVI Audio Bridge");
    EXPECT_EQ(model->virtualDeviceName(podcast.uid), "Podcast");
    EXPECT_EQ(model->virtualDeviceName("com.tolvi.audiobridge.device.gone"), "virtual device");
    // Running apps give their name, installed apps their path-derived name, and anything else its
    // bundle ID.
    EXPECT_EQ(model->appName(musicID), "Music");                     // running
    EXPECT_EQ(model->appName("com.example.Studio"), "Studio Tools"); // installed: ".app" out of its name
    EXPECT_EQ(model->appName("com.nowhere.App"), "com.nowhere.App");

    // A device output shows its device name unless app targets are set on it.
    EXPECT_EQ(model->displayName(virtualOutput), "Podcast");
    // The bridge shows the engine's name for the main device, not the name stored in the patch.
    EXPECT_EQ(model->displayName(bridge), "Virtual microphone") << "the engine's name for the main device";
    EXPECT_EQ(model->displayName(speakers), "MacBook Pro Speakers");
    // Targets the bridge at two apps and gives Podcast an empty list.
    model->setOutputApps({{bridge.id, {callID, "com.example.Studio"}}, {virtualOutput.id, {}}});
    // The target app names are joined with ", ", using the same names that appName gives.
    EXPECT_EQ(model->displayName(bridge), "Video Call, Studio Tools");
    EXPECT_EQ(model->displayName(virtualOutput), "Podcast") << "an empty target list falls back";
    // After the device is deleted and the list refreshed, the output's name falls back.
    audiocore::VirtualDevices::deleteDevice(podcast.uid);
    model->refreshVirtualDevices();
    EXPECT_EQ(model->displayName(virtualOutput), "virtual device");
}

TEST_F(NoDriverTest, WithoutTheDriverThereIsNoBridgeAndNoVirtualDevices) {
    makeModel();
    // Refreshing both lists with no driver yields no bridge, no virtual-device support and an
    // empty list.
    model->refreshVirtualDevices();
    model->refreshDevices();
    EXPECT_FALSE(model->bridgeInstalled());
    EXPECT_FALSE(model->virtualDevicesSupported());
    EXPECT_TRUE(model->virtualDevices().empty());
}

} // namespace
