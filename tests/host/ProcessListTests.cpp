/*
 * Tests the host's process objects: the system process list, each process's bundle ID, PID and
 * running and device properties, PID translation, app and helper quit and start, the recording
 * written to a file, and list-change notifications. Each test runs on the ProcessTest fixture. Its
 * processes() drives the simulated apps, host advances time and changes hardware, and get,
 * getString and objectList read properties through the HAL calls. State changes such as quitting,
 * unplugging or changing the default take effect at once. Only sound levels and heard frames need
 * host->advance.
 */
#include "ProcessFixture.h"

#include <host/WavReader.h>

#include <algorithm>

using namespace hosttest;

namespace {

// Reads the bundle ID of a process object. The result is empty when the read fails.
std::optional<std::string> bundleOf(AudioObjectID process) {
    return getString(process, kAudioProcessPropertyBundleID);
}

using Processes = ProcessTest;

TEST_F(Processes, TheListHoldsTheHostsOwnProcessAndEveryProcessOfTheRunningApps) {
    // Every entry in the system object's process list must be of the process class.
    const auto ids = objectList(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
    std::vector<std::string> bundles;
    std::vector<pid_t> pids;
    for (AudioObjectID id : ids) {
        EXPECT_EQ(get<AudioClassID>(id, kAudioObjectPropertyClass), kAudioProcessClassID);
        // value_or turns an unreadable bundle ID into "?" and an unreadable PID into 0. A failed
        // read then shows up as a wrong count or a failed positivity check, without dereferencing
        // an empty optional.
        bundles.push_back(bundleOf(id).value_or("?"));
        pids.push_back(get<pid_t>(id, kAudioProcessPropertyPID).value_or(0));
    }
    // Alpha, Beta, Call, Browser and its helper, Tray, and the host's own process; not the app that
    // does not run.
    EXPECT_EQ(ids.size(), 7u);
    // Each running app and the browser's helper must appear exactly once, so a duplicate entry
    // fails the count as surely as a missing one.
    for (const char* b : {alphaID, betaID, callID, browserID, "com.test.Browser.WebContent", trayID})
        EXPECT_EQ(std::count(bundles.begin(), bundles.end(), b), 1) << b;
    // The installed app that does not run has no process object.
    EXPECT_EQ(std::count(bundles.begin(), bundles.end(), installedID), 0);
    // Object IDs in the list are in ascending order.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_TRUE(std::all_of(pids.begin(), pids.end(), [](pid_t p) { return p > 0; }));

    // The host's own process carries its real PID, and 'id2p' finds it.
    const AudioObjectID self = processForPID(getpid());
    EXPECT_NE(self, 0u);
    // The translation and the fixture's own record of the host's process object must agree.
    EXPECT_EQ(self, processes().selfProcessObject());
    EXPECT_EQ(get<pid_t>(self, kAudioProcessPropertyPID), getpid());
    // Translating Alpha's PID gives the same object that the fixture knows for Alpha.
    EXPECT_EQ(processForPID(*processes().pid(alphaID)), processes().processObject(alphaID));
    EXPECT_EQ(processForPID(999'999), 0u);
}

TEST_F(Processes, PlayingAndRecordingShowAsRunningOutputInputAndDevices) {
    const AudioObjectID alpha = processes().processObject(alphaID);
    const AudioObjectID call = processes().processObject(callID);
    const AudioObjectID tray = processes().processObject(trayID);
    // Alpha plays but does not record, Call records but does not play, and Tray does neither.
    EXPECT_EQ(get<UInt32>(alpha, kAudioProcessPropertyIsRunningOutput), 1u);
    EXPECT_EQ(get<UInt32>(alpha, kAudioProcessPropertyIsRunningInput), 0u);
    EXPECT_EQ(get<UInt32>(call, kAudioProcessPropertyIsRunningInput), 1u);
    EXPECT_EQ(get<UInt32>(call, kAudioProcessPropertyIsRunningOutput), 0u);
    // The devices property, read in input scope, lists the microphone for the recording Call and
    // nothing for the playing Alpha.
    EXPECT_EQ(objectList(call, kAudioProcessPropertyDevices, kAudioObjectPropertyScopeInput),
              std::vector<AudioObjectID>{id(micUID)});
    EXPECT_TRUE(objectList(alpha, kAudioProcessPropertyDevices, kAudioObjectPropertyScopeInput).empty());
    EXPECT_EQ(get<UInt32>(tray, kAudioProcessPropertyIsRunningOutput), 0u);

    // Stopping the recording clears both the running-input flag and the input device list, and the
    // process object keeps its ID.
    ASSERT_TRUE(processes().setRecording(callID, false));
    EXPECT_EQ(get<UInt32>(call, kAudioProcessPropertyIsRunningInput), 0u);
    EXPECT_TRUE(objectList(call, kAudioProcessPropertyDevices, kAudioObjectPropertyScopeInput).empty());
    ASSERT_TRUE(processes().setPlaying(alphaID, false));
    EXPECT_EQ(get<UInt32>(alpha, kAudioProcessPropertyIsRunningOutput), 0u);
}

TEST_F(Processes, ARecordingAppHearsItsDeviceAndFollowsItThroughAnUnplug) {
    // Call records from the microphone by UID: it stops recording while the microphone is unplugged
    // and records from the device's new object once it is back.
    const AudioObjectID call = processes().processObject(callID);
    // advance takes nanoseconds of host time. 100'000'000 is 0.1 s, about 4800 frames at 48 kHz,
    // so more than 4000 frames heard leaves some room.
    host->advance(100'000'000);
    EXPECT_GT(processes().framesHeard(callID), 4000u);
    const auto level = processes().heardLevel(callID);
    ASSERT_TRUE(level);
    EXPECT_GT(level->peak[0], 0.0f); // the microphone's noise

    // Unplugging drops running input at once, without advancing time.
    ASSERT_TRUE(host->hardware().unplug(micUID));
    EXPECT_EQ(get<UInt32>(call, kAudioProcessPropertyIsRunningInput), 0u);
    // Replugging restarts the recording without the test doing anything for Call.
    ASSERT_TRUE(host->hardware().replug(micUID));
    EXPECT_EQ(get<UInt32>(call, kAudioProcessPropertyIsRunningInput), 1u);
    EXPECT_EQ(objectList(call, kAudioProcessPropertyDevices, kAudioObjectPropertyScopeInput),
              std::vector<AudioObjectID>{id(micUID)}); // the new object of the replugged device
}

TEST_F(Processes, APlayingAppFollowsTheDefaultOutput) {
    const AudioObjectID beta = processes().processObject(betaID);
    EXPECT_EQ(objectList(beta, kAudioProcessPropertyDevices, kAudioObjectPropertyScopeOutput),
              std::vector<AudioObjectID>{id(speakersUID)});
    // Changing the default output moves Beta's output device list to the headset at once.
    ASSERT_TRUE(host->objects().setDefaultDevice(false, headsetUID));
    EXPECT_EQ(objectList(beta, kAudioProcessPropertyDevices, kAudioObjectPropertyScopeOutput),
              std::vector<AudioObjectID>{id(headsetUID)});
    // The first outputLevel call resets the meter and is discarded, so the reading after advance
    // covers only the next 50 ms.
    host->hardware().outputLevel(headsetUID);
    host->advance(50'000'000);
    EXPECT_NEAR(host->hardware().outputLevel(headsetUID)->peak[0], 0.25f, 0.01f);
}

TEST_F(Processes, WhatARecordingAppHeardIsWrittenToItsFile) {
    // One second of host time at the microphone's 48 kHz gives about 48000 heard frames; the check
    // allows 512 frames either way.
    host->advance(1'000'000'000);
    const uint64_t heard = processes().framesHeard(callID);
    EXPECT_NEAR(static_cast<double>(heard), 48000.0, 512.0);
    // The host is torn down before the file is read, so the count of written samples is final when
    // it is compared with the frames heard.
    host.reset();
    host::Host::stop(); // closes the file
    std::string error;
    const auto wav = host::WavReader::read(heardPath(), error);
    ASSERT_TRUE(wav) << error;
    EXPECT_EQ(wav->channels, 1u);
    // The file is mono, so it holds one sample per frame and its sample count equals the frames
    // heard.
    EXPECT_EQ(wav->samples.size(), heard);
    // It is the microphone's own signal, sample for sample.
    host::SignalGenerator mic(host::World::builtIn().devices[0].input);
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ(wav->samples[i], mic.sample(0, static_cast<int64_t>(i), 48000)) << i;
}

TEST_F(Processes, ARestartGivesNewProcessObjectsAndPIDs) {
    const AudioObjectID oldMain = processes().processObject(browserID);
    // The helper is looked up by its name. Its bundle ID is the app's ID followed by a dot and
    // that name, as the checks further down show.
    const AudioObjectID oldHelper = processes().helperProcessObject(browserID, "WebContent");
    const pid_t oldPid = *processes().pid(browserID);

    ASSERT_TRUE(processes().quitApp(browserID));
    EXPECT_FALSE(processes().isRunning(browserID));
    // After the quit, the old object ID no longer answers a PID read.
    EXPECT_FALSE(get<pid_t>(oldMain, kAudioProcessPropertyPID)); // the object is gone
    EXPECT_EQ(processForPID(oldPid), 0u);
    auto ids = objectList(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
    // The helper leaves the process list together with its app.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), oldHelper), 0);

    // A restart gives new object IDs for both the main process and the helper, and a new PID, so
    // stored IDs from before the quit must not be reused.
    ASSERT_TRUE(processes().startApp(browserID));
    const AudioObjectID newMain = processes().processObject(browserID);
    const AudioObjectID newHelper = processes().helperProcessObject(browserID, "WebContent");
    EXPECT_NE(newMain, oldMain);
    EXPECT_NE(newHelper, oldHelper);
    EXPECT_NE(*processes().pid(browserID), oldPid);
    EXPECT_EQ(bundleOf(newHelper), "com.test.Browser.WebContent");
    ids = objectList(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), newMain), 1);
    // Starting an app that already runs returns false, and so does quitting a bundle ID that is
    // unknown.
    EXPECT_FALSE(processes().startApp(browserID)); // runs already
    EXPECT_FALSE(processes().quitApp("com.test.Unknown"));
}

TEST_F(Processes, AHelperStartsAndQuitsOnItsOwnAndCarriesTheAppsSound) {
    // The browser's sound comes from its helper: the helper reports running output and the main
    // process does not.
    ASSERT_TRUE(processes().setPlaying(browserID, true));
    const AudioObjectID helper = processes().helperProcessObject(browserID, "WebContent");
    EXPECT_EQ(get<UInt32>(helper, kAudioProcessPropertyIsRunningOutput), 1u);
    EXPECT_EQ(get<UInt32>(processes().processObject(browserID), kAudioProcessPropertyIsRunningOutput), 0u);

    // Quitting the helper alone makes its lookup return 0 while the app keeps running.
    ASSERT_TRUE(processes().quitHelper(browserID, "WebContent"));
    EXPECT_EQ(processes().helperProcessObject(browserID, "WebContent"), 0u);
    EXPECT_TRUE(processes().isRunning(browserID));
    // A restarted helper gets a new object and takes up the app's output again without another
    // setPlaying call.
    ASSERT_TRUE(processes().startHelper(browserID, "WebContent"));
    const AudioObjectID again = processes().helperProcessObject(browserID, "WebContent");
    EXPECT_NE(again, helper);
    EXPECT_EQ(get<UInt32>(again, kAudioProcessPropertyIsRunningOutput), 1u);
    // startHelper accepts a name that the world does not list and builds its bundle ID from the
    // app's ID and that name.
    EXPECT_TRUE(processes().startHelper(browserID, "Extra")); // a helper the world did not name
    EXPECT_EQ(bundleOf(processes().helperProcessObject(browserID, "Extra")), "com.test.Browser.Extra");
    EXPECT_FALSE(processes().startHelper(trayID + std::string(), ""));
}

TEST_F(Processes, ThePIDQualifierMustBeAPID) {
    // The translation reads its PID from the qualifier. A qualifier 8 bytes wide is refused, and
    // so is a missing qualifier.
    const auto a = address(kAudioHardwarePropertyTranslatePIDToProcessObject);
    AudioObjectID object = 0;
    UInt32 size = sizeof object;
    const uint64_t wide = getpid();
    EXPECT_NE(AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, sizeof wide, &wide, &size, &object),
              noErr);
    EXPECT_NE(AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &object), noErr);
}

TEST_F(Processes, ListenersHearOfProcessesComingAndGoing) {
    int calls = 0;
    // The block only counts calls. It is queued on the main queue, so the counter changes only
    // when that queue is drained.
    auto block = coreaudio::makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) { ++calls; });
    const auto a = address(kAudioHardwarePropertyProcessObjectList);
    ASSERT_EQ(
        AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &a, dispatch_get_main_queue(), block),
        noErr);
    // Quitting and then starting Tray changes the list twice. EXPECT_GE lets more than two
    // notifications pass.
    processes().quitApp(trayID);
    processes().startApp(trayID);
    dispatch::drainMainQueue();
    EXPECT_GE(calls, 2);
    // The listener is removed while the block and the counter it captures are still alive.
    AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &a, dispatch_get_main_queue(), block);
}

} // namespace
