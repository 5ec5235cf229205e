// The user's actions on the simulated Mac with the real driver: what each one changes, the message it
// leaves and the saves it asks for.
#include "ModelFixture.h"

#include "AudioDevices.h"
#include "VirtualDevices.h"

#include <host/Permissions.h>

#include <thread>

using namespace modeltest;
using router::RouterModel;
using router::RunningApp;

namespace {

// Status returned by every fault the tests inject, so an injected failure can be told apart from
// noErr in results and messages.
constexpr OSStatus failure = 'fail';

// Fixed UID for a virtual device that the tests put into the driver's list themselves;
// ListeningAppTest also makes it the video call's microphone.
constexpr const char* podcastUID = "com.tolvi.audiobridge.device.11111111-2222-4333-8444-555566667777";

// ModelTest supplies h, model, preferences, ready(), modelTick() and saves(); the helpers here
// read the model's snapshot and app list, so they are only meaningful once a model exists.
class ActionsTest : public ModelTest {
protected:
    // Writes the driver's list of the user's devices as another client of the driver would.
    void writeDriverList(const std::vector<std::pair<std::string, std::string>>& devices) {
        // The list is a property of the driver's plug-in object, which the simulated host finds by
        // the driver's bundle ID.
        const AudioObjectID plugIn =
            h->plugIns().plugInID(std::string(audiocore::VirtualDevices::driverBundleID));
        const auto value = bridgetest::listValue(devices);
        const AudioObjectPropertyAddress address{audiocore::VirtualDevices::listProperty,
                                                 kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMain};
        // The property's data is the CFPropertyListRef itself, so the size passed is the pointer's
        // size and the address of this local pointer is handed over; value keeps the list alive
        // during the call.
        CFPropertyListRef list = value.get();
        EXPECT_EQ(AudioObjectSetPropertyData(plugIn, &address, 0, nullptr, sizeof list, &list), noErr);
    }
    // Names in snapshot order, so a test can compare the visible order of the source cards after a
    // move.
    std::vector<std::string> sourceNames() const {
        std::vector<std::string> names;
        for (const auto& s : model->snapshot().sources)
            names.push_back(s.name);
        return names;
    }
    // The first published output whose deviceUID matches, or nullptr when no output is on that
    // device.
    const audiocore::MixOutputStatus* outputOn(const std::string& uid) const {
        for (const auto& o : model->snapshot().outputs)
            if (o.deviceUID == uid)
                return &o;
        return nullptr;
    }
    // Looks the app up in model->apps(), which stays empty until refreshApps runs; a missing app
    // records a test failure and yields a default RunningApp.
    RunningApp app(const std::string& id) const {
        for (const auto& a : model->apps())
            if (a.bundleID == id)
                return a;
        ADD_FAILURE() << id << " is not running";
        return {};
    }
    host::Faults& faults() { return h->faults(); }
};

// A successful addition clears any earlier message; a failed one replaces it with the device's
// name and the error, and both additions save.
TEST_F(ActionsTest, AddingADeviceClearsTheMessageOrSaysWhyItFailedAndSavesEitherWay) {
    ready();
    model->setMessage("Earlier text");
    ASSERT_TRUE(model->addInput(input(micUID)));
    EXPECT_EQ(model->message(), std::nullopt);

    // Makes the next unit initialization fail, so the speakers cannot be added and addOutput
    // returns nullopt.
    faults().failNext(host::Faults::Call::UnitInitialize, failure);
    EXPECT_EQ(model->addOutput(output(speakersUID)), std::nullopt);
    ASSERT_TRUE(model->message());
    // rfind with a start position of 0 only matches at the front, so this checks that the message
    // begins with the device's name.
    EXPECT_EQ(model->message()->rfind("Could not add MacBook Pro Speakers: ", 0), 0u) << *model->message();
    EXPECT_NE(model->message()->find("(Core Audio error 1717660012)"), std::string::npos)
        << *model->message();
    EXPECT_EQ(saves(), 2u);
}

TEST_F(ActionsTest, AddingWhatTheMacPlaysReportsARefusalAndAlwaysSaves) {
    ready();
    // With recording refused, addSystemAudio leaves a message, and even after a tick there is no
    // system source.
    h->processes().permissions().setSystemAudioRecordingAllowed(false);
    model->addSystemAudio();
    ASSERT_TRUE(model->message());
    // The source shows up only after a tick, so the checks on it come after modelTick.
    modelTick();
    EXPECT_FALSE(model->hasSystemSource());

    h->processes().permissions().setSystemAudioRecordingAllowed(true);
    model->addSystemAudio();
    EXPECT_EQ(model->message(), std::nullopt);
    modelTick();
    EXPECT_TRUE(model->hasSystemSource());

    h->processes().setOperatingSystemVersion({14, 1, 0});
    model->addSystemAudio(); // nothing to add before 14.2, but a save all the same
    // One save for each addSystemAudio call: the refused one, the allowed one and the one on a
    // system too old.
    EXPECT_EQ(saves(), 3u);
}

TEST_F(ActionsTest, SilencingWhatAnAppPlaysItselfFlipsTheSettingAndReportsAFailedTap) {
    ready(
        R"({"sources":[{"kind":"app","bundleID":"com.example.Music","name":"Music","gainDB":0,"muted":false}],
              "outputs":[],"cables":[]})");
    // The toggle takes the source as shown in the snapshot; the flipped setting is read back after
    // a tick.
    model->toggleMuteOriginal(model->snapshot().sources.at(0));
    modelTick();
    EXPECT_TRUE(model->snapshot().sources.at(0).muteOriginal);
    EXPECT_EQ(model->message(), std::nullopt);

    // The second toggle needs a process tap; making its creation fail replaces the earlier text
    // with a message about the tap.
    faults().failNext(host::Faults::Call::CreateProcessTap, failure);
    model->setMessage("Earlier text");
    model->toggleMuteOriginal(model->snapshot().sources.at(0));
    ASSERT_TRUE(model->message());
    EXPECT_NE(*model->message(), "Earlier text");
    // Both toggles save, the failed one included.
    EXPECT_EQ(saves(), 2u);
}

TEST_F(ActionsTest, ConnectingOneDevicesTwoSidesIsRefusedAndALaterConnectionClearsTheMessage) {
    ready();
    // The bridge device is added as both an input and an output, so a cable between the two would
    // feed its own output back into it.
    const auto bridgeIn = model->addInput(input(bridgeUID));
    const auto bridgeOut = model->addOutput(output(bridgeUID));
    const auto speakers = model->addOutput(output(speakersUID));
    ASSERT_TRUE(bridgeIn && bridgeOut && speakers);
    // The refused connection leaves a message and no cable; the next, valid connection clears the
    // message.
    model->connect(*bridgeIn, *bridgeOut);
    ASSERT_TRUE(model->message()) << "it would feed back";
    model->connect(*bridgeIn, *speakers);
    EXPECT_EQ(model->message(), std::nullopt);
    modelTick();
    EXPECT_FALSE(model->isConnected(*bridgeIn, *bridgeOut));
    EXPECT_TRUE(model->isConnected(*bridgeIn, *speakers));
    // Five saves: three additions and both connection attempts, the refused one included.
    EXPECT_EQ(saves(), 5u);
}

TEST_F(ActionsTest, MovingACardPutsItWhereItWasDroppedAndShowsItAtOnce) {
    // moved and target are indexes into the four tones; a negative target stands for a random id
    // that no source has; saved is the number of saves expected after the move.
    struct Case {
        int moved, target;
        std::vector<std::string> order;
        std::size_t saved;
    };
    // Moving index 0 onto index 2 gives 100, 200, 0, 300; moving 3 onto 1 puts 300 Hz second;
    // moving a card onto itself or onto an unknown id keeps the order and saves nothing.
    const Case cases[] = {
        {0, 2, {"Test tone 100 Hz", "Test tone 200 Hz", "Test tone 0 Hz", "Test tone 300 Hz"}, 1},
        {3, 1, {"Test tone 0 Hz", "Test tone 300 Hz", "Test tone 100 Hz", "Test tone 200 Hz"}, 1},
        {1, 1, {"Test tone 0 Hz", "Test tone 100 Hz", "Test tone 200 Hz", "Test tone 300 Hz"}, 0},
        {1, -1, {"Test tone 0 Hz", "Test tone 100 Hz", "Test tone 200 Hz", "Test tone 300 Hz"}, 0},
    };
    for (const Case& c : cases) {
        ready();
        std::vector<Uuid> ids;
        // Tones of 0, 100, 200 and 300 Hz at -18, added straight to the engine; the tick that
        // follows lets the model publish them.
        for (int i = 0; i < 4; ++i)
            ids.push_back(model->engine().addTone(100.0 * i, -18));
        modelTick();
        // Drops the writes made while setting up, so saves() counts only what the move causes.
        preferences->writes.clear();
        model->moveSource(ids[static_cast<std::size_t>(c.moved)],
                          c.target < 0 ? Uuid::random() : ids[static_cast<std::size_t>(c.target)]);
        // The order is checked without a tick: the move must reach the snapshot at once.
        EXPECT_EQ(sourceNames(), c.order) << "published without waiting for a tick";
        EXPECT_EQ(saves(), c.saved);
        // Discards the model so that the next case's ready() starts from a new one.
        model.reset();
    }
    // Outputs move the same way.
    ready();
    const Uuid a = model->engine().addRecorder("A"), b = model->engine().addRecorder("B");
    modelTick();
    // Moving A onto B puts B first.
    model->moveOutput(a, b);
    EXPECT_EQ(model->snapshot().outputs.at(0).id, b);
}

TEST_F(ActionsTest, SendingIntoAnAppMakesItADeviceOfItsOwnOnce) {
    ready();
    // Fills the model's app list, which app() searches.
    model->refreshApps();
    const RunningApp music = app(musicID);
    model->sendInto(music);
    EXPECT_EQ(model->message(), std::nullopt);
    // Sending into an app with no device of its own makes one new virtual device, named after the
    // app plus " Mix".
    ASSERT_EQ(model->virtualDevices().size(), 1u);
    const audiocore::VirtualDevice made = model->virtualDevices()[0];
    EXPECT_EQ(made.name, "Music Mix");
    const auto* out = outputOn(made.uid);
    ASSERT_TRUE(out) << "the output is published at once";
    // The new output routes only Music, and its card is titled with the app's name rather than the
    // device's.
    EXPECT_EQ(model->outputApps().at(out->id), std::vector<std::string>{musicID});
    EXPECT_EQ(model->displayName(*out), "Music");

    // Stopping: the entry stays, empty, and the title falls back to the device's name.
    model->removeAppTarget(musicID, outputOn(made.uid)->id);
    EXPECT_TRUE(model->outputApps().at(outputOn(made.uid)->id).empty());
    EXPECT_EQ(model->displayName(*outputOn(made.uid)), "Music Mix");
    EXPECT_EQ(saves(), 3u) << "the addition, the send and the removal";
}

// The video call uses a virtual device of a known UID as its microphone.
class ListeningAppTest : public ActionsTest {
protected:
    // Starts from ActionsTest's world and changes only the call app's record device, to the
    // Podcast UID.
    host::World world() override {
        host::World w = ActionsTest::world();
        for (auto& app : w.apps)
            if (app.bundleID == callID)
                app.recordDevice = podcastUID;
        return w;
    }
};

TEST_F(ListeningAppTest, AnAppThatListensToADeviceWithAnOutputIsSentThereOnceWithoutANewDevice) {
    // Puts Podcast in the driver's list before the model is built.
    writeDriverList({{podcastUID, "Podcast"}});
    ready();
    const auto out = model->addOutput(output(podcastUID));
    ASSERT_TRUE(out);
    // Marks the call as recording, which refreshApps then reports as listening on the Podcast
    // device.
    ASSERT_TRUE(h->processes().setRecording(callID, true));
    model->refreshApps();
    ASSERT_TRUE(model->isListening(callID, std::string(podcastUID)));
    model->setMessage("Earlier text");
    modelTick();
    // Sent twice: the second send must add no device, no output and no second entry for the app.
    model->sendInto(app(callID));
    model->sendInto(app(callID));
    EXPECT_EQ(model->message(), std::nullopt);
    EXPECT_EQ(model->virtualDevices().size(), 1u) << "no device was made";
    EXPECT_EQ(model->snapshot().outputs.size(), 1u);
    EXPECT_EQ(model->outputApps().at(*out), std::vector<std::string>{callID});
}

// Without the driver, sendInto waits for a device that never appears and then names the driver; no
// output is added and nothing is saved, even after settle().
TEST_F(NoDriverTest, SendingIntoAnAppWithoutTheDriverWaitsThenSaysTheDriverIsMissing) {
    storePatch(emptyPatch);
    restoredModel();
    // The app is built by hand since there is no app list to look it up in.
    model->sendInto({musicID, "Music", false});
    EXPECT_EQ(model->message(), "The virtual device for Music did not appear. Check that the TOLVI Audio "
                                "Bridge driver is installed.");
    EXPECT_TRUE(model->snapshot().outputs.empty());
    // Lets pending work finish, so that a late save would show up in writes.
    settle();
    EXPECT_TRUE(preferences->writes.empty());
}

TEST_F(ActionsTest, WithoutVirtualDevicesAnAppIsSentIntoTheMainDevice) {
    // A driver too old for the user's own devices.
    faults().failNext(host::Faults::Call::HasProperty, failure, {audiocore::VirtualDevices::listProperty, {}},
                      1000);
    ready();
    ASSERT_FALSE(model->virtualDevicesSupported());
    // The app then goes into an output on the bridge device instead of a new device.
    model->sendInto({musicID, "Music", false});
    EXPECT_EQ(model->message(), std::nullopt);
    const auto* out = outputOn(bridgeUID);
    ASSERT_TRUE(out);
    EXPECT_EQ(model->outputApps().at(out->id), std::vector<std::string>{musicID});
    // Removes the faults still queued, so they cannot affect anything after the test.
    faults().clear();
}

TEST_F(ActionsTest, CreatingAVirtualDeviceAddsItsOutputOrSaysWhyNot) {
    ready();
    // Leading and trailing spaces and the newline are trimmed from the name.
    model->createVirtualDevice("  Stream Mix \n");
    EXPECT_EQ(model->message(), std::nullopt);
    ASSERT_EQ(model->virtualDevices().size(), 1u);
    EXPECT_EQ(model->virtualDevices()[0].name, "Stream Mix");
    modelTick();
    EXPECT_TRUE(outputOn(model->virtualDevices()[0].uid));

    // A name of spaces alone trims to nothing and is refused, with no device made.
    model->createVirtualDevice("   ");
    EXPECT_EQ(model->message(), "Give the device a name.");
    EXPECT_EQ(model->virtualDevices().size(), 1u);
    EXPECT_EQ(saves(), 1u) << "only the output's addition saves";
}

TEST_F(ActionsTest, AVirtualDeviceThatShowsUpLateIsLeftForTheAddOutputMenu) {
    ready();
    preferences->writes.clear();
    // A 70-character name, of which the device keeps the first 64, as the message shows.
    const std::string name(70, 'n');
    // The device list cannot be read for the next few seconds, as if the system were slow to show it.
    faults().failNext(host::Faults::Call::GetPropertyDataSize, failure,
                      {kAudioHardwarePropertyDevices, kAudioObjectSystemObject}, 1'000'000);
    // While the device list cannot be read, the wait for the new device gives up, so no output is
    // added and nothing is saved.
    model->createVirtualDevice(name);
    faults().clear();
    EXPECT_EQ(model->message(),
              std::string(64, 'n') +
                  " was created but did not appear yet. It shows up in Add output in a moment.");
    modelTick();
    EXPECT_TRUE(model->snapshot().outputs.empty());
    EXPECT_EQ(saves(), 0u);
    // Once reads work again, a refresh finds the device among the addable outputs under its
    // shortened name.
    model->refreshDevices();
    const auto addable = model->addableOutputs();
    EXPECT_TRUE(std::any_of(addable.begin(), addable.end(),
                            [&](const auto& d) { return d.name == std::string(64, 'n'); }));
}

TEST_F(ActionsTest, AVirtualDevicePublishedDuringTheWaitIsSeenByTheWaitingMainThread) {
    ready();
    // Another client writes the driver's list once the wait has begun: the wait's first look at the
    // devices fails, and the write comes while it waits to look again. Nothing services the main queue
    // meanwhile, since the waiting thread is the main thread.
    faults().failNext(host::Faults::Call::GetPropertyDataSize, failure,
                      {kAudioHardwarePropertyDevices, kAudioObjectSystemObject});
    // The writer waits until the single queued fault has been used up, meaning the wait has made
    // its first look, then publishes the device; the ten-second limit stops the test from hanging
    // if the wait never looks.
    std::thread writer([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (faults().pending() > 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        writeDriverList({{podcastUID, "Late"}});
    });
    // Called directly on the test's thread with the model's own timeout, so the device must turn
    // up without the main queue being serviced.
    const auto found = audiocore::VirtualDevices::waitForOutput(podcastUID, RouterModel::deviceWaitTimeout);
    writer.join();
    // A queued fault still pending would mean the wait never made its failing first look before
    // the write.
    EXPECT_EQ(faults().pending(), 0u) << "the wait looked before the device was there";
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Late");
}

TEST_F(ActionsTest, RenamingAVirtualDeviceRefreshesTheListOrSaysWhyNot) {
    ready();
    // Made through the driver, not the model, so nothing is added to the patch and nothing is
    // saved.
    const audiocore::VirtualDevice podcast = audiocore::VirtualDevices::create("Podcast");
    model->renameVirtualDevice(podcast.uid, "Show");
    EXPECT_EQ(model->virtualDeviceName(podcast.uid), "Show");
    model->renameVirtualDevice(podcast.uid, "");
    EXPECT_EQ(model->message(), "Give the device a name.");
    EXPECT_EQ(saves(), 0u);
}

TEST_F(ActionsTest, DeletingAVirtualDeviceRemovesEveryOutputAndSourceOnItEvenWhenTheDriverRefuses) {
    // Runs once with the driver agreeing to the removal and once with it refusing.
    for (bool driverRefuses : {false, true}) {
        SCOPED_TRACE(driverRefuses);
        ready();
        const audiocore::VirtualDevice podcast = audiocore::VirtualDevices::create("Podcast");
        model->refreshVirtualDevices();
        model->refreshDevices();
        // Two outputs and a source on the device being deleted, plus an output on the speakers
        // that must survive it.
        const auto first = model->addOutput(output(podcast.uid));
        const auto second = model->addOutput(output(podcast.uid));
        const auto source = model->addInput(input(podcast.uid));
        const auto kept = model->addOutput(output(speakersUID));
        ASSERT_TRUE(first && second && source && kept);
        modelTick();
        // Both first and kept get an app, so the test can check that only first's entry goes.
        model->setOutputApps({{*first, {musicID}}, {*kept, {callID}}});
        settle();
        preferences->writes.clear();
        // Fails the next write to the list property, so the driver keeps the device.
        if (driverRefuses)
            faults().failNext(host::Faults::Call::SetPropertyData, failure,
                              {audiocore::VirtualDevices::listProperty, {}});
        model->deleteVirtualDevice(podcast.uid);
        // Stored before the driver forgot the device, not only shortly after: a program that ends now
        // does not find the device missing from a patch that still names it.
        ASSERT_FALSE(preferences->writes.empty());
        const auto stored = storedPatch();
        ASSERT_TRUE(stored);
        for (const auto& o : stored->outputs)
            EXPECT_NE(o.deviceUID, podcast.uid);
        for (const auto& src : stored->sources)
            EXPECT_NE(src.deviceUID, podcast.uid);
        modelTick();
        EXPECT_EQ(model->snapshot().outputs.size(), 1u);
        EXPECT_TRUE(model->snapshot().sources.empty());
        EXPECT_EQ(model->outputApps().count(*first), 0u);
        EXPECT_EQ(model->outputApps().count(*kept), 1u);
        EXPECT_EQ(model->sourceColors().count(*source), 0u);
        // With the driver keeping the device, the model still lists it, and the test deletes it
        // itself so the next round starts without it.
        EXPECT_EQ(saves(), 4u) << "one at once, then one per removal";
        if (driverRefuses) {
            EXPECT_EQ(model->message(), "The driver did not remove the device.");
            EXPECT_EQ(model->virtualDevices().size(), 1u);
            audiocore::VirtualDevices::deleteDevice(podcast.uid);
        } else {
            EXPECT_EQ(model->message(), std::nullopt);
            EXPECT_TRUE(model->virtualDevices().empty());
        }
        model.reset();
    }
}

TEST_F(ActionsTest, MakingADeviceTheDefaultInputFollowsTheSystemOrSaysWhereToChooseIt) {
    ready();
    // Kept to check that the failed change at the end does not renumber the microphone.
    const AudioObjectID micID = input(micUID).id;
    // A UID that is not an input does nothing at all, not even a refresh.
    ASSERT_TRUE(h->hardware().unplug(speakersUID));
    // Unplugging the speakers makes the model's device list stale; an unknown UID must leave it
    // stale, which shows no refresh ran.
    model->makeDefaultInput("no such device");
    EXPECT_EQ(model->defaultInputUID(), std::string(headsetUID));
    EXPECT_NE(model->outputDevices(), audiocore::AudioDevices::outputDevices());

    model->makeDefaultInput(bridgeUID);
    EXPECT_EQ(model->defaultInputUID(), std::string(bridgeUID));
    EXPECT_EQ(model->message(), std::nullopt);

    // Fails setting the system's default input, so the default stays on the bridge and the message
    // names the device and the place to choose it.
    faults().failNext(host::Faults::Call::SetPropertyData, failure,
                      {kAudioHardwarePropertyDefaultInputDevice, kAudioObjectSystemObject});
    model->makeDefaultInput(micUID);
    EXPECT_EQ(model->message(), "Could not change the Mac's input. Choose MacBook Pro Microphone in System "
                                "Settings \u203a Sound \u203a "
                                "Input.");
    EXPECT_EQ(model->defaultInputUID(), std::string(bridgeUID));
    EXPECT_EQ(input(micUID).id, micID);
    // Changing the default input never saves.
    EXPECT_EQ(saves(), 0u);
}

TEST_F(ActionsTest, RecordingKeepsTheLastFinishedFileAndReportsWhatCannotStart) {
    // Recordings go to a Takes folder inside the test's temporary folder.
    preferences->setRecordingFolder((std::filesystem::path(folder.path().toStdString()) / "Takes").string());
    // The cable [0,0] joins the tone to the recorder; the second output is a device, not a
    // recorder.
    ready(R"({"sources":[{"kind":"tone","name":"T","gainDB":0,"muted":false}],
              "outputs":[{"kind":"recorder","name":"R","gainDB":0,"muted":false},
                         {"kind":"device","deviceUID":"BuiltInSpeakerDevice","name":"S","gainDB":0,"muted":false}],
              "cables":[[0,0]]})");
    const Uuid recorder = model->snapshot().outputs.at(0).id;
    const Uuid speakers = model->snapshot().outputs.at(1).id;

    // Stopping a recorder that is not recording leaves lastRecording empty.
    model->stopRecording(recorder); // idle: nothing changes
    EXPECT_TRUE(model->lastRecording().empty());
    model->record(recorder);
    // Waits until the engine reports recorded time, so the stop has something to finish.
    ASSERT_TRUE(waitFor([&] { return model->engine().snapshot().outputs.at(0).recordedSeconds > 0; }));
    model->stopRecording(recorder);
    ASSERT_EQ(model->lastRecording().count(recorder), 1u);
    const auto first = model->lastRecording().at(recorder);
    EXPECT_TRUE(std::filesystem::exists(first));

    // A new recording hides the previous file until it is finished itself.
    model->record(recorder);
    EXPECT_EQ(model->lastRecording().count(recorder), 0u);
    model->stopRecording(recorder);
    // The second take finishes as a different file from the first.
    EXPECT_NE(model->lastRecording().at(recorder), first);

    // Recording on an output that is not a recorder fails with the engine's reason in the message.
    model->record(speakers);
    EXPECT_EQ(model->message(), "Could not start recording: Not a recorder");
    EXPECT_EQ(saves(), 0u);
}

TEST_F(ActionsTest, OpeningTheMicrophoneSettingsAsksTheWorkspace) {
    // Only the URL opened through the host is checked, so a model from makeModel() is enough and
    // ready() is not needed.
    makeModel().openMicrophoneSettings();
    EXPECT_EQ(h->processes().openedURLs(),
              std::vector<std::string>{
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"});
}

} // namespace
