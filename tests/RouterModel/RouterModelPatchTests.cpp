// Storing and restoring the patch: the starting patch, restores with missing devices and with devices
// that fail to open, malformed cables and gains beyond the slider, what a save writes, when saves run (and
// that none waits for the disk), and the last save at shutdown.
#include "ModelFixture.h"
#include "PreferencesOnDisk.h"

#include <host/WavReader.h>

#include <QByteArray>
#include <QSignalSpy>

#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace modeltest;
using router::RouterModel;
using router::SavedOutput;
using router::SavedPatch;
using router::SavedSource;

namespace {

// rfind with start position 0 can match only at position 0, so this is a prefix test on each line.
bool hasLine(const std::vector<std::string>& lines, const std::string& begin) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(begin, 0) == 0; });
}

using PatchTest = ModelTest;

TEST_F(PatchTest, WithNothingReadableStoredTheStartingPatchIsBuiltAndSavedAtOnce) {
    // As a person might have left the preferences: no patch, text instead of bytes, bytes that are not
    // JSON, and JSON with a source of an unknown kind.
    const std::vector<std::string> files = {
        "",
        R"({"routerPatch": "{\"sources\":[],\"outputs\":[],\"cables\":[]}"})",
        R"({"routerPatch": {"data": "bm90IGpzb24="}})", // "not json"
        R"({"routerPatch": {"data": ")" +
            QByteArray(
                R"({"sources":[{"kind":"midi","name":"M","gainDB":0,"muted":false}],"outputs":[],"cables":[]})")
                .toBase64()
                .toStdString() +
            R"("}})",
    };
    // Each file is tried from a fresh start, so one case cannot leave a patch behind for the next.
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // Preferences read the file once and share what they hold: the file is written before any are made.
        model.reset();
        preferences.reset();
        std::filesystem::remove(configFile());
        if (!file.empty())
            std::ofstream(configFile()) << file;
        // New preferences read the file just written.
        preferences = std::make_shared<WatchedPreferences>(configFile());
        // startModel() builds the starting patch in place of the unreadable one.
        startModel();
        const auto lines = describe(*model);
        // The starting patch is three lines: the headset as source, the bridge as output, and the
        // cable between them.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_TRUE(hasLine(lines, std::string("source device 'USB Headset' uid=") + headsetUID));
        EXPECT_TRUE(hasLine(lines, std::string("output device 'Virtual microphone' uid=") + bridgeUID));
        EXPECT_EQ(lines[2], "cable 0 -> 0");
        // Exactly one write, made inside start() itself.
        ASSERT_EQ(preferences->writes.size(), 1u) << "saved within start(), before any delayed save";
        const auto stored = storedPatch();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->cables, (std::vector<std::vector<int64_t>>{{0, 0}}));
        EXPECT_EQ(model->message(), std::nullopt) << "nothing is reported";
        // Dropped here so the next iteration starts with no model holding the preferences.
        model.reset();
    }
}

// Even when the bridge is the default input, the starting patch takes the first input in inputs()
// that is not the bridge.
TEST_F(PatchTest, TheStartingPatchNeverTakesTheBridgeAsItsInput) {
    ASSERT_TRUE(h->objects().setDefaultDevice(true, bridgeUID));
    startModel();
    ASSERT_EQ(model->snapshot().sources.size(), 1u);
    const auto firstOther = std::find_if(model->inputs().begin(), model->inputs().end(),
                                         [](const auto& d) { return !d.isOurBridge(); });
    EXPECT_EQ(model->snapshot().sources[0].deviceUID, firstOther->uid);
}

TEST_F(NoDriverTest, WithoutTheDriverTheStartingPatchIsTheInputAloneAndIsStored) {
    startModel();
    EXPECT_EQ(describe(*model).size(), 1u);
    EXPECT_EQ(model->snapshot().sources.at(0).deviceUID, std::string(headsetUID));
    const auto stored = storedPatch();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sources.size(), 1u);
    EXPECT_TRUE(stored->outputs.empty());
}

// settle() runs everything pending, and a restored empty patch still asks for no write.
TEST_F(PatchTest, AnEmptyStoredPatchRestoresEmptyAndSavesNothing) {
    storePatch(emptyPatch);
    startModel();
    settle();
    EXPECT_TRUE(model->snapshot().sources.empty());
    EXPECT_TRUE(model->snapshot().outputs.empty());
    EXPECT_TRUE(preferences->writes.empty());
}

// Restored positions skip what was left out: stored sources 1 and 2 become 0 and 1. Only [1,0] and
// [2,1] survive, giving 0 -> 0 and 1 -> 1. Cables from the missing source, of the wrong length,
// out of range or negative are dropped, and the second [2,1] adds nothing. The result is 2
// sources, 2 outputs and 2 cables, six lines in all.
TEST_F(PatchTest, CablesReferToStoredPositionsAndMalformedOnesAreSkipped) {
    storePatch(R"({"sources":[{"kind":"device","deviceUID":"gone","name":"Gone Mic","gainDB":0,"muted":false},
                              {"kind":"tone","name":"A","gainDB":0,"muted":false},
                              {"kind":"tone","name":"B","gainDB":0,"muted":false}],
                   "outputs":[{"kind":"recorder","name":"One","gainDB":0,"muted":false},
                              {"kind":"recorder","name":"Two","gainDB":0,"muted":false}],
                   "cables":[[1,0],[0,1],[2,1,0],[2],[3,0],[-1,0],[2,5],[],[2,1],[2,1]]})");
    restoredModel();
    const auto lines = describe(*model);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "cable 0 -> 0") << "stored source 1 is the first restored one";
    EXPECT_EQ(lines[5], "cable 1 -> 1");
    EXPECT_EQ(model->message(), "Gone Mic is not connected, so it was left out.");
    // A restore that drops entries still writes nothing.
    EXPECT_TRUE(preferences->writes.empty());
}

// Three entries are left out, the source without a UID among them, so messageChanged fires three
// times and the last message stays.
TEST_F(PatchTest, WhenSeveralDevicesAreMissingTheMessageNamesTheLastOne) {
    storePatch(
        R"({"sources":[{"kind":"device","deviceUID":"old-mic","name":"Old Mic","gainDB":0,"muted":false},
                              {"kind":"device","name":"No UID","gainDB":0,"muted":false}],
                   "outputs":[{"kind":"device","deviceUID":"old-out","name":"Old Speakers","gainDB":0,"muted":false}],
                   "cables":[[0,0]]})");
    makeModel();
    // The spy is attached before the restore so that every message emitted during it is counted.
    QSignalSpy messages(model.get(), &RouterModel::messageChanged);
    model->refreshDevices();
    model->restore();
    EXPECT_EQ(messages.count(), 3);
    EXPECT_EQ(model->message(), "Old Speakers is not connected, so it was left out.");
    // With all three entries gone, the cable has nothing to join and the patch is empty.
    EXPECT_TRUE(describe(*model).empty());
}

// A device that is there but fails to open at restore, an input or an output, stays in the patch with its
// cables, not connected, without a word; the next save stores the patch as it was, and the health pass
// opens it later.
TEST_F(PatchTest, ADeviceThatFailsToOpenIsKeptWithItsCablesAndStartsLater) {
    // Builds the JSON for one device entry with gain 0 and not muted.
    const auto device = [](const std::string& uid, const std::string& name) {
        return R"({"kind":"device","deviceUID":")" + uid + R"(","name":")" + name +
               R"(","gainDB":0,"muted":false})";
    };
    // The units open in stored order: the microphone's, then the speakers', then the headset's.
    const std::string patch = R"({"sources":[)" + device(micUID, "Mic") +
                              R"(,{"kind":"tone","name":"Tone","gainDB":0,"muted":false}],"outputs":[)" +
                              device(speakersUID, "Speakers") + "," + device(headsetUID, "Headset") +
                              R"(],"cables":[[0,0],[0,1],[1,1]]})";
    // With skip 0 the microphone's unit fails, so source 0 is not connected. With skip 1 the
    // microphone opens and the speakers' unit fails, so output 0 is not connected. The tone is
    // connected in both cases.
    struct Case {
        unsigned skip;                      // units that open before the one that fails
        std::vector<bool> sources, outputs; // connected right after the restore
    };
    for (const Case& c : {Case{0, {false, true}, {true, true}}, Case{1, {true, true}, {false, true}}}) {
        SCOPED_TRACE(c.skip);
        storePatch(patch);
        // One failure of unit initialisation, after c.skip successful ones.
        h->faults().failNext(host::Faults::Call::UnitInitialize, 'fail', {}, 1, c.skip);
        restoredModel();
        // The failed open is not reported as a message.
        EXPECT_EQ(model->message(), std::nullopt);
        std::vector<std::string> uids;
        std::vector<bool> sources, outputs;
        for (const auto& s : model->snapshot().sources) {
            uids.push_back(s.deviceUID.value_or("-"));
            sources.push_back(s.connected);
        }
        for (const auto& o : model->snapshot().outputs) {
            uids.push_back(o.deviceUID.value_or("-"));
            outputs.push_back(o.connected);
        }
        // Every entry is kept in stored order; the tone has no UID and shows as "-".
        EXPECT_EQ(uids, (std::vector<std::string>{micUID, "-", speakersUID, headsetUID}));
        EXPECT_EQ(sources, c.sources);
        EXPECT_EQ(outputs, c.outputs);

        // The save keeps the unopened device and all three cables, at their positions.
        model->save();
        const auto saved = storedPatch();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->sources.size(), 2u);
        EXPECT_EQ(saved->outputs.size(), 2u);
        EXPECT_EQ(saved->cables, (std::vector<std::vector<int64_t>>{{0, 0}, {0, 1}, {1, 1}}));

        // Starting the engine lets the health pass run. waitFor keeps ticking the model until both
        // first entries report connected.
        model->engine().start();
        EXPECT_TRUE(waitFor([&] {
            modelTick();
            const auto& snapshot = model->snapshot();
            return snapshot.sources.at(0).connected && snapshot.outputs.at(0).connected;
        })) << "the health pass opens it";
        // The model is dropped and the faults cleared, so the next case starts with a fresh model
        // and no fault left over.
        model.reset();
        h->faults().clear();
    }
}

// A restore replaces stored device names with the system's names and the tone's name with its
// fixed name, and leaves out the app source without a bundle ID. Duplicate app targets are kept.
// The cables come back ordered by output: stored [0,1],[3,0] become 3 -> 0 and then 0 -> 1.
TEST_F(PatchTest, RestoredSettingsComeBackAndSaveAsTheyWere) {
    storePatch(R"({"sources":[
        {"kind":"device","deviceUID":")" +
               std::string(interfaceUID) + R"(","name":"Studio","gainDB":-6.5,"muted":true,
         "color":70,"channels":[3,2]},
        {"kind":"device","deviceUID":")" +
               std::string(micUID) + R"(","name":"Mic","gainDB":0,"muted":false,"channels":[]},
        {"kind":"tone","name":"Stored name","muteOriginal":true,"gainDB":-3,"muted":false,"color":5},
        {"kind":"app","bundleID":"com.example.Music","name":"Music","muteOriginal":true,"gainDB":2,"muted":false},
        {"kind":"app","name":"No bundle","gainDB":0,"muted":false}],
      "outputs":[
        {"kind":"recorder","name":"Takes","gainDB":-1,"muted":true,"apps":[]},
        {"kind":"device","deviceUID":")" +
               std::string(bridgeUID) + R"(","name":"Bridge","gainDB":0,"muted":false,
         "apps":["com.example.VideoCall","com.example.VideoCall"],"channels":[0,1]}],
      "cables":[[0,1],[3,0]]})");
    restoredModel();
    const auto lines = describe(*model);
    const std::vector<std::string> expected = {
        "source device 'Studio 8 Interface' uid=" + std::string(interfaceUID) +
            " app=- muteOriginal=0 gain=-6.5 muted=1 channels=3,2 color=70",
        "source device 'MacBook Pro Microphone' uid=" + std::string(micUID) +
            " app=- muteOriginal=0 gain=0 muted=0 channels=",
        "source tone 'Test tone 440 Hz' uid=- app=- muteOriginal=0 gain=-3 muted=0 channels= color=5",
        "source app 'Music' uid=- app=com.example.Music muteOriginal=1 gain=2 muted=0 channels=",
        "output recorder 'Takes' uid=- gain=-1 muted=1 channels=",
        "output device 'Virtual microphone' uid=" + std::string(bridgeUID) +
            " gain=0 muted=0 channels=0,1 apps=[com.example.VideoCall,com.example.VideoCall]",
        "cable 3 -> 0",
        "cable 0 -> 1",
    };
    // The microphone and Music lines have no color field, because neither stored one.
    EXPECT_EQ(lines, expected);

    // The save runs on the restored patch, and the assertions below compare it with what was
    // stored.
    model->save();
    const auto saved = storedPatch();
    ASSERT_TRUE(saved);
    // An empty apps list is saved as no list at all.
    EXPECT_EQ(saved->outputs[0].apps, std::nullopt) << "\"apps\": [] gives no app targets";
    EXPECT_EQ(saved->sources[1].channels, std::nullopt) << "an empty channel list is not written";
    EXPECT_EQ(saved->sources[1].color, std::nullopt);
    // muteOriginal is written even when it is false.
    EXPECT_EQ(saved->sources[1].muteOriginal, false) << "always written";
    EXPECT_EQ(saved->cables, (std::vector<std::vector<int64_t>>{{3, 0}, {0, 1}}));

    // A source without a colour gets the smallest free one on the next tick.
    modelTick();
    // The taken colours are 70 and 5, so the microphone gets 0 and Music gets 1.
    EXPECT_EQ(model->sourceColors().at(model->snapshot().sources[1].id), 0);
    EXPECT_EQ(model->sourceColors().at(model->snapshot().sources[3].id), 1);
}

// A stored source whose device is there but does not open now stays in the patch with its settings and
// cables, so the next save keeps it, and starts once the device opens.
TEST_F(PatchTest, AStoredSourceWhoseDeviceFailsToOpenIsKeptAndStartsLater) {
    storePatch(R"({"sources":[{"kind":"device","deviceUID":")" + std::string(interfaceUID) +
               R"(","name":"Studio","gainDB":-6,"muted":true,"color":9,"channels":[3,2]}],
                   "outputs":[{"kind":"recorder","name":"Takes","gainDB":0,"muted":false}],
                   "cables":[[0,0]]})");
    // One failure of the capture start for the interface source.
    h->faults().failNext(host::Faults::Call::OutputUnitStart, -10851);
    restoredModel();
    // The fault was used up, so the start was attempted.
    EXPECT_EQ(h->faults().pending(), 0u) << "the capture did not start";
    EXPECT_EQ(describe(*model), (std::vector<std::string>{
                                    "source device 'Studio 8 Interface' uid=" + std::string(interfaceUID) +
                                        " app=- muteOriginal=0 gain=-6 muted=1 channels=3,2 color=9",
                                    "output recorder 'Takes' uid=- gain=0 muted=0 channels=",
                                    "cable 0 -> 0",
                                }));
    // The source is in the patch with all its settings but not connected.
    EXPECT_FALSE(model->snapshot().sources.at(0).connected);

    // The unopened source is saved with its UID, gain, mute, colour, channels and cable unchanged.
    model->save();
    const auto saved = storedPatch();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->sources.size(), 1u);
    EXPECT_EQ(saved->sources[0].deviceUID, std::string(interfaceUID));
    EXPECT_EQ(saved->sources[0].gainDB, -6);
    EXPECT_TRUE(saved->sources[0].muted);
    EXPECT_EQ(saved->sources[0].color, 9);
    EXPECT_EQ(saved->sources[0].channels, (std::vector<int64_t>{3, 2}));
    EXPECT_EQ(saved->cables, (std::vector<std::vector<int64_t>>{{0, 0}}));

    // Once the engine runs, the health pass opens the source.
    model->engine().start();
    EXPECT_TRUE(waitFor([&] {
        modelTick();
        return model->snapshot().sources.at(0).connected;
    })) << "the health pass opens it";
}

// The widest device a world file may describe: 128 input channels in two streams of 64.
class WideDeviceTest : public ModelTest {
protected:
    // The base world plus one device with two input streams of 64 channels.
    host::World world() override {
        host::World w = ModelTest::world();
        host::DeviceConfig wide;
        wide.uid = "wide";
        wide.name = "Wide";
        wide.inputStreams = {64, 64};
        w.devices.push_back(wide);
        return w;
    }
};

// Channel 127 is the last of 64 + 64. deviceChannels counts both streams, so the source opens on a
// channel in the second stream.
TEST_F(WideDeviceTest, ASourceOnItsLastChannelIsRestoredOpenAndSavedAsItWas) {
    storePatch(R"({"sources":[{"kind":"device","deviceUID":"wide","name":"Wide","gainDB":0,"muted":false,
                               "channels":[127]}],"outputs":[],"cables":[]})");
    restoredModel();
    ASSERT_EQ(model->snapshot().sources.size(), 1u);
    const auto& source = model->snapshot().sources[0];
    EXPECT_TRUE(source.connected);
    EXPECT_EQ(source.deviceChannels, 128);
    model->save();
    const auto saved = storedPatch();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->sources.size(), 1u);
    EXPECT_EQ(saved->sources[0].channels, (std::vector<int64_t>{127}));
}

// Before 14.2 the app and system sources are dropped with no message. Their cables go with them,
// and the tone's stored [2,0] becomes restored 0 -> 0.
TEST_F(PatchTest, AppAndSystemSourcesAreLeftOutSilentlyBeforeMacOS14Point2) {
    h->processes().setOperatingSystemVersion({14, 1, 0});
    storePatch(
        R"({"sources":[{"kind":"app","bundleID":"com.example.Music","name":"Music","gainDB":0,"muted":false},
                              {"kind":"system","name":"Everything","gainDB":0,"muted":false},
                              {"kind":"tone","name":"T","gainDB":0,"muted":false}],
                   "outputs":[{"kind":"recorder","name":"R","gainDB":0,"muted":false}],"cables":[[0,0],[1,0],[2,0]]})");
    // restoredModel() reads the stored patch under the older system version set above.
    restoredModel();
    EXPECT_EQ(describe(*model).size(), 3u); // the tone, the recorder and their cable
    EXPECT_EQ(model->message(), std::nullopt);
}

// Requests are made at 0, 5, …, 45 ms. Each write lands exactly 200,000,000 ns after its own
// request; the second, for example, at 205 ms.
TEST_F(PatchTest, EverySaveSoonSavesOnceAFifthOfASecondLater) {
    storePatch(emptyPatch);
    restoredModel();
    std::vector<uint64_t> asked;
    for (int i = 0; i < 10; ++i) {
        asked.push_back(dispatch::now());
        // advanceClock moves the simulated clock 5 ms forward between requests.
        model->saveSoon();
        advanceClock(std::chrono::milliseconds(5));
    }
    // Each save runs when its fifth of a second is up, and not a nanosecond before.
    for (std::size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(i);
        // One tick before the deadline, only the earlier writes have run.
        advanceClockTo(asked[i] + 200'000'000 - 1);
        EXPECT_EQ(preferences->writes.size(), i);
        advanceClockTo(asked[i] + 200'000'000);
        ASSERT_EQ(preferences->writes.size(), i + 1);
        // The write is stamped with the deadline itself.
        EXPECT_EQ(preferences->writes[i].at, asked[i] + 200'000'000);
    }
    settle();
    EXPECT_EQ(preferences->writes.size(), 10u) << "no coalescing, nothing extra";
}

// A save asked for during a restore is dropped, while one asked for afterwards runs.
TEST_F(PatchTest, NoSaveIsScheduledWhileARestoreRuns) {
    storePatch(R"({"sources":[{"kind":"device","deviceUID":"gone","name":"Gone","gainDB":0,"muted":false},
                              {"kind":"tone","name":"T","gainDB":0,"muted":false}],"outputs":[],"cables":[]})");
    // The model is made without a restore, so the handlers below are connected before it runs.
    makeModel();
    // A window that asks for a save whenever it hears of a change, also in the middle of the restore.
    int asked = 0;
    const auto ask = [&] {
        ++asked;
        model->saveSoon();
    };
    // Both signals fire during the restore: one message for the missing device and one snapshot
    // change.
    QObject::connect(model.get(), &RouterModel::messageChanged, ask);
    QObject::connect(model.get(), &RouterModel::snapshotChanged, ask);
    model->refreshDevices();
    model->restore();
    // Both handlers ran, so two saves were asked for during the restore.
    EXPECT_EQ(asked, 2);
    settle();
    // Neither request made during the restore led to a write.
    EXPECT_TRUE(preferences->writes.empty());
    model->saveSoon();
    settle();
    EXPECT_EQ(preferences->writes.size(), 1u);
}

TEST_F(PatchTest, AFailedSaveSaysSoKeepsThePreviousPatchAndAGoodOneClearsIt) {
    // A plain file stands where the folder should be, so writing the patch file inside it fails.
    const auto blocked = configFile().parent_path() / "blocked";
    std::ofstream(blocked) << "a file where the folder should be";
    // Real preferences on disk, rather than the fixture's watched ones.
    auto unwritable = std::make_shared<router::Preferences>(blocked / "TOLVI Router.json");
    RouterModel m(unwritable);
    m.refreshDevices();
    // The starting patch is saved at once, and that save fails.
    m.restore(); // the starting patch, whose save fails
    // The failure message is polled for with waitFor.
    ASSERT_TRUE(waitFor([&] { return m.message().has_value(); }));
    // The message names the full path it failed to write.
    EXPECT_EQ(*m.message(), "The patch could not be saved in " + (blocked / "TOLVI Router.json").string() +
                                ". Check that the disk has free space and that the folder can be written.");
    // The file is replaced by a real folder, so the next save can succeed.
    std::filesystem::remove(blocked);
    std::filesystem::create_directory(blocked);
    m.save();
    // A save that succeeds clears the message, and the patch bytes are then on disk.
    EXPECT_TRUE(waitFor([&] { return !m.message().has_value(); }));
    EXPECT_TRUE(preferencestest::bytesOnDisk(blocked / "TOLVI Router.json", "routerPatch"));
}

// Another writer of the file, in the middle of its write: it holds the file's lock until it is let go, or
// for ten seconds at most.
class HeldLock {
public:
    // Opens (creating if needed) the file's ".lock" companion and takes an exclusive flock on it.
    // The watchdog thread then waits for release() and closes the descriptor either way, which
    // drops the lock.
    explicit HeldLock(const std::filesystem::path& file)
        : fd_(open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        EXPECT_EQ(flock(fd_, LOCK_EX), 0);
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            // With a predicate, wait_for returns false only if the 10 seconds pass while released_
            // is still false; that result is kept as gaveUp_.
            gaveUp_ = !letGo_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
            close(fd_);
        });
    }
    // The destructor releases too, so the thread is always joined. A second release() finds it no
    // longer joinable and only sets the flag again.
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // Whether the ten seconds ran out before release().
    bool gaveUp() {
        std::lock_guard lock(mutex_);
        return gaveUp_;
    }
    // The flag is set under the mutex before the notify, so the watchdog's predicate cannot miss
    // it.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        letGo_.notify_all();
        if (watchdog_.joinable())
            watchdog_.join();
    }

private:
    int fd_;
    std::mutex mutex_;
    std::condition_variable letGo_;
    bool released_ = false;
    bool gaveUp_ = false;
    std::thread watchdog_;
};

// A hundred gain steps are each saved while another writer holds the file's lock.
TEST_F(PatchTest, ASliderDragSavesAtEveryStepWithoutWaitingForTheDisk) {
    ready(R"({"sources":[{"kind":"tone","name":"Tone","gainDB":0,"muted":false}],"outputs":[],"cables":[]})");
    const Uuid tone = model->snapshot().sources.at(0).id;
    // The lock is taken before the drag begins, so every save below meets a held file.
    HeldLock other(configFile());
    // The patch bytes on disk before any of the saves, to compare with after the drag.
    const auto before = preferencestest::bytesOnDisk(configFile(), "routerPatch");
    preferences->writes.clear();
    for (int step = 1; step <= 100; ++step) {
        model->engine().setGain(tone, -0.25 * step);
        model->save();
    }
    // Had any save waited for the lock, the 10 seconds would have run out and gaveUp would be
    // true.
    EXPECT_FALSE(other.gaveUp()) << "a save waited for the file";
    ASSERT_EQ(preferences->writes.size(), 100u);
    // The in-memory copy already holds the last step's bytes.
    EXPECT_EQ(preferences->routerPatch(), preferences->writes.back().bytes) << "each stored at once";
    EXPECT_EQ(preferencestest::bytesOnDisk(configFile(), "routerPatch"), before) << "the file waits its turn";
    other.release();
    // After the lock is let go, the file ends up with the bytes of the last write.
    EXPECT_TRUE(waitFor([&] {
        return preferencestest::bytesOnDisk(configFile(), "routerPatch") == preferences->writes.back().bytes;
    })) << "and then catches up";
}

// Stored gains are clamped to the slider's range of -60 to 12 dB: 40 becomes 12, -200 becomes -60,
// and ±1e308 go to the nearer end.
TEST_F(PatchTest, StoredGainsComeBackWithinTheSlidersRange) {
    struct Case {
        const char* stored;
        double restored;
    };
    const Case cases[] = {{"1e308", 12}, {"40", 12},    {"12", 12},     {"-6.5", -6.5},
                          {"-60", -60},  {"-200", -60}, {"-1e308", -60}};
    std::string sources, outputs;
    for (const Case& c : cases) {
        sources += std::string(sources.empty() ? "" : ",") + R"({"kind":"tone","name":"T","gainDB":)" +
                   c.stored + R"(,"muted":false})";
        outputs += std::string(outputs.empty() ? "" : ",") + R"({"kind":"recorder","name":"R","gainDB":)" +
                   c.stored + R"(,"muted":false})";
    }
    // Seven tones and seven recorders, one of each for each case, in case order.
    ready(R"({"sources":[)" + sources + R"(],"outputs":[)" + outputs + R"(],"cables":[]})");
    const auto report = model->engine().snapshot();
    ASSERT_EQ(report.sources.size(), std::size(cases));
    ASSERT_EQ(report.outputs.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(report.sources[i].gainDB, cases[i].restored) << cases[i].stored;
        EXPECT_EQ(report.outputs[i].gainDB, cases[i].restored) << cases[i].stored;
    }
}

// --- Sixteen by sixteen ---

class BigPatchTest : public ModelTest {
protected:
    // Devices in-0 … in-11 and out-0 … out-11 exist in the world except inputs 3 and 9 and outputs
    // 5 and 11.
    static constexpr int devices = 12;
    // Inputs 3 and 9 and outputs 5 and 11 are not plugged in; "duplex" has both sides.
    static bool missingInput(int i) { return i == 3 || i == 9; }
    static bool missingOutput(int i) { return i == 5 || i == 11; }

    // Each present input and output has one two-channel stream. duplex has one of each.
    host::World world() override {
        host::World w = ModelTest::world();
        for (int i = 0; i < devices; ++i) {
            if (!missingInput(i)) {
                host::DeviceConfig in;
                in.uid = "in-" + std::to_string(i);
                in.name = "Input " + std::to_string(i);
                in.inputStreams = {2};
                w.devices.push_back(in);
            }
            if (!missingOutput(i)) {
                host::DeviceConfig out;
                out.uid = "out-" + std::to_string(i);
                out.name = "Output " + std::to_string(i);
                out.outputStreams = {2};
                w.devices.push_back(out);
            }
        }
        host::DeviceConfig duplex;
        duplex.uid = "duplex";
        duplex.name = "Duplex";
        duplex.inputStreams = {2};
        duplex.outputStreams = {2};
        w.devices.push_back(duplex);
        return w;
    }

    // 16 sources and 16 outputs, every source cabled to every output, each with settings of its own.
    static SavedPatch bigPatch() {
        // 12 device sources, then the duplex, the tone, the app and the system source make 16. 12
        // device outputs, then the duplex and 3 recorders make 16. Input i's colour is (i*5)%64,
        // so input 7 gets 35.
        SavedPatch p;
        for (int i = 0; i < devices; ++i)
            p.sources.push_back({audiocore::MixSourceKind::device, "in-" + std::to_string(i), std::nullopt,
                                 false, "Stored input " + std::to_string(i), -1.0 * i, i % 3 == 0,
                                 (i * 5) % 64, std::vector<int64_t>{i % 2, 1}});
        p.sources.push_back(
            {audiocore::MixSourceKind::device, "duplex", {}, false, "Duplex", -2, false, 70, {}});
        p.sources.push_back({audiocore::MixSourceKind::tone, {}, {}, false, "Tone", -18, false, -2, {}});
        p.sources.push_back(
            {audiocore::MixSourceKind::app, {}, "com.example.Music", true, "Music", 0, true, {}, {}});
        p.sources.push_back({audiocore::MixSourceKind::system, {}, {}, false, "All", 3, false, 9, {}});
        for (int i = 0; i < devices; ++i)
            p.outputs.push_back(
                {audiocore::MixOutputKind::device, "out-" + std::to_string(i),
                 "Stored output " + std::to_string(i), -0.5 * i, i % 4 == 1,
                 i % 2 ? std::optional<std::vector<std::string>>({"app." + std::to_string(i)}) : std::nullopt,
                 std::vector<int64_t>{0, 1}});
        p.outputs.push_back({audiocore::MixOutputKind::device, "duplex", "Duplex", 0, false, {}, {}});
        for (int r = 0; r < 3; ++r)
            p.outputs.push_back({audiocore::MixOutputKind::recorder,
                                 {},
                                 "Recorder " + std::to_string(r),
                                 1.0 * r,
                                 false,
                                 {},
                                 {}});
        // The cables are listed output by output, 256 in all.
        for (int64_t o = 0; o < 16; ++o)
            for (int64_t s = 0; s < 16; ++s)
                p.cables.push_back({s, o});
        return p;
    }
};

TEST_F(BigPatchTest, SixteenBySixteenWithMissingDevicesRestoresExactlyWhatIsThere) {
    const SavedPatch stored = bigPatch();
    // The patch is encoded with the codec and stored as the preferences would hold it.
    storePatch(*router::PatchCodec::encode(stored));
    restoredModel();

    std::vector<std::string> expected;
    // Each list maps a restored position to a stored one; restored source 3, for example, is
    // stored source 4.
    std::vector<int> keptSources, keptOutputs; // stored positions that are restored
    for (int i = 0; i < devices; ++i) {
        if (missingInput(i))
            continue;
        keptSources.push_back(i);
        std::ostringstream line;
        line << "source device 'Input " << i << "' uid=in-" << i << " app=- muteOriginal=0 gain=" << -1.0 * i
             << " muted=" << (i % 3 == 0) << " channels=" << i % 2 << ",1 color=" << (i * 5) % 64;
        expected.push_back(line.str());
    }
    expected.push_back(
        "source device 'Duplex' uid=duplex app=- muteOriginal=0 gain=-2 muted=0 channels= color=70");
    expected.push_back(
        "source tone 'Test tone 440 Hz' uid=- app=- muteOriginal=0 gain=-18 muted=0 channels= color=-2");
    expected.push_back(
        "source app 'Music' uid=- app=com.example.Music muteOriginal=1 gain=0 muted=1 channels=");
    expected.push_back(
        "source system 'Everything the Mac plays' uid=- app=- muteOriginal=0 gain=3 muted=0 channels= "
        "color=9");
    // Stored sources 12 to 15 (duplex, tone, app, system) are all kept.
    for (int s = devices; s < 16; ++s)
        keptSources.push_back(s);
    for (int i = 0; i < devices; ++i) {
        if (missingOutput(i))
            continue;
        keptOutputs.push_back(i);
        std::ostringstream line;
        line << "output device 'Output " << i << "' uid=out-" << i << " gain=" << -0.5 * i
             << " muted=" << (i % 4 == 1) << " channels=0,1";
        if (i % 2)
            line << " apps=[app." << i << "]";
        expected.push_back(line.str());
    }
    expected.push_back("output device 'Duplex' uid=duplex gain=0 muted=0 channels=");
    for (int r = 0; r < 3; ++r)
        expected.push_back("output recorder 'Recorder " + std::to_string(r) +
                           "' uid=- gain=" + std::to_string(r) + " muted=0 channels=");
    for (int o = devices; o < 16; ++o)
        keptOutputs.push_back(o);
    // The duplex sits at stored position 12 on both sides. Its cable to itself is refused, leaving
    // 14 × 14 − 1 = 195 cables.
    const int duplex = devices;
    for (std::size_t o = 0; o < keptOutputs.size(); ++o)
        for (std::size_t s = 0; s < keptSources.size(); ++s)
            if (!(keptSources[s] == duplex && keptOutputs[o] == duplex)) // it would feed back: refused
                expected.push_back("cable " + std::to_string(s) + " -> " + std::to_string(o));

    EXPECT_EQ(describe(*model), expected);
    // Outputs are restored after sources, so the last thing left out is output 11, and the message
    // names it.
    EXPECT_EQ(model->message(), "Stored output 11 is not connected, so it was left out.");
    // Leaving entries out writes nothing.
    EXPECT_TRUE(preferences->writes.empty());
}

// --- Any patch the reader accepts comes back the same after a save ---

TEST_F(BigPatchTest, AnAcceptedPatchSavedAgainRestoresToTheSameState) {
    // Candidates are the big patch plus every file in the corpus folder. Only those the decoder
    // accepts are tried.
    std::vector<std::string> patches = {*router::PatchCodec::encode(bigPatch())};
    for (const auto& entry : std::filesystem::directory_iterator(PATCH_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        patches.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int accepted = 0;
    for (const std::string& text : patches) {
        if (!router::PatchCodec::decode(text))
            continue;
        ++accepted;
        SCOPED_TRACE(text.substr(0, 200));
        storePatch(text);
        restoredModel();
        const auto first = describe(*model);
        // The first restore's state is saved before the model is dropped.
        model->save();
        model.reset(); // its sources and outputs close, as at a new launch
        restoredModel();
        // Restoring what was saved gives the same description, line for line.
        EXPECT_EQ(describe(*model), first);
        model.reset();
    }
    // At least five candidates must have been accepted for the check to mean anything.
    EXPECT_GE(accepted, 5);
}

// --- Shutdown ---

TEST_F(PatchTest, ShutdownFinishesRunningAndPausedRecordingsBeforeTheLastSave) {
    storePatch(R"({"sources":[{"kind":"tone","name":"T","gainDB":0,"muted":false}],
                   "outputs":[{"kind":"recorder","name":"A","gainDB":0,"muted":false},
                              {"kind":"recorder","name":"B","gainDB":0,"muted":false},
                              {"kind":"recorder","name":"Idle","gainDB":0,"muted":false}],
                   "cables":[[0,0],[0,1],[0,2]]})");
    // The recordings go in a "Takes" folder inside the test folder.
    auto recordings = std::filesystem::path(folder.path().toStdString()) / "Takes";
    preferences->setRecordingFolder(recordings.string());
    startModel();
    const auto& outputs = model->snapshot().outputs;
    const Uuid a = outputs.at(0).id, b = outputs.at(1).id;
    // Two of the three recorders record; "Idle" never does.
    model->record(a);
    model->record(b);
    ASSERT_EQ(model->message(), std::nullopt);
    // Some sound in both files.
    ASSERT_TRUE(waitFor([&] {
        const auto now = model->engine().snapshot();
        return now.outputs.at(0).recordedSeconds > 0 && now.outputs.at(1).recordedSeconds > 0;
    }));
    // B is paused through the engine directly, and the test waits until the model's snapshot shows
    // it paused.
    model->engine().pauseRecording(b);
    ASSERT_TRUE(waitFor(
        [&] { return model->snapshot().outputs.at(1).recording == audiocore::RecorderState::paused; }));

    // At the moment of the last save both files are finished and readable.
    std::vector<std::size_t> finishedAtSave;
    // Each write records how many recordings are finished at that moment and reads every file as
    // WAV.
    preferences->onWrite = [&] {
        finishedAtSave.push_back(model->lastRecording().size());
        for (const auto& [id, file] : model->lastRecording()) {
            std::string error;
            EXPECT_TRUE(host::WavReader::read(file.string(), error)) << error;
        }
    };
    // Writes from before the shutdown are cleared, so only the shutdown's own write is looked at.
    preferences->writes.clear();
    model->shutdown();
    // Exactly one write during shutdown, with both recordings finished at that point.
    EXPECT_EQ(finishedAtSave, std::vector<std::size_t>{2});
    ASSERT_EQ(model->lastRecording().size(), 2u);
    // The finished files are in the chosen folder, and the engine has stopped.
    EXPECT_EQ(model->lastRecording().at(a).parent_path(), recordings);
    EXPECT_FALSE(model->engine().snapshot().running);
    const auto saved = storedPatch();
    ASSERT_TRUE(saved);
    // All three recorders are saved, the idle one included.
    EXPECT_EQ(saved->outputs.size(), 3u);
    EXPECT_EQ(preferencestest::bytesOnDisk(configFile(), "routerPatch"), preferences->writes.back().bytes)
        << "the last save is on the disk when shutdown returns";
}

// The recording starts after the last tick, so the model's snapshot still says idle when shutdown
// runs.
TEST_F(PatchTest, ShutdownFinishesARecordingStartedSinceTheLastTick) {
    storePatch(R"({"sources":[{"kind":"tone","name":"T","gainDB":0,"muted":false}],
                   "outputs":[{"kind":"recorder","name":"A","gainDB":0,"muted":false}],
                   "cables":[[0,0]]})");
    preferences->setRecordingFolder((std::filesystem::path(folder.path().toStdString()) / "Takes").string());
    startModel();
    const Uuid recorder = model->snapshot().outputs.at(0).id;
    // No tick between the start and the quit: the published snapshot has never seen it recording.
    model->record(recorder);
    ASSERT_EQ(model->snapshot().outputs.at(0).recording, audiocore::RecorderState::idle);
    model->shutdown();
    ASSERT_EQ(model->lastRecording().count(recorder), 1u);
    std::string error;
    // The file is still finished and readable as WAV.
    EXPECT_TRUE(host::WavReader::read(model->lastRecording().at(recorder).string(), error)) << error;
}

// A UID is whatever text the device gives, a NUL inside included: the device is listed, added, saved and
// restored under its whole UID, never under the part before the NUL.
class NulUIDTest : public ModelTest {
protected:
    // The length argument keeps the NUL and what follows it; built from the literal alone, the
    // string would end at the NUL.
    const std::string inUID = std::string("Nul\0Mic", 7);
    const std::string outUID = std::string("Nul\0Out", 7);

    host::World world() override {
        host::World w = ModelTest::world();
        host::DeviceConfig in;
        in.uid = inUID;
        in.name = "Nul Mic";
        in.inputStreams = {2};
        w.devices.push_back(in);
        host::DeviceConfig out;
        out.uid = outUID;
        out.name = "Nul Out";
        out.outputStreams = {2};
        w.devices.push_back(out);
        return w;
    }
};

TEST_F(NulUIDTest, ADeviceWhoseUIDHoldsANulIsSavedAndRestoredUnderItsWholeUID) {
    ready();
    // input() and output() are fixture helpers that find a device by UID.
    const auto source = model->addInput(input(inUID));
    // this-> is needed because the local variable being declared already hides the member name
    // within its own initialiser.
    const auto output = model->addOutput(this->output(outUID));
    // On failure the model's message is shown.
    ASSERT_TRUE(source && output) << model->message().value_or("");
    model->connect(*source, *output);
    model->save();
    const auto saved = storedPatch();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->sources.size(), 1u);
    ASSERT_EQ(saved->outputs.size(), 1u);
    EXPECT_EQ(saved->sources[0].deviceUID, inUID);
    EXPECT_EQ(saved->outputs[0].deviceUID, outUID);
    EXPECT_EQ(saved->cables, (std::vector<std::vector<int64_t>>{{0, 0}}));

    // The saved bytes are stored again for a fresh model. A restore with no message shows that
    // both devices were found under their whole UIDs.
    const std::string bytes = *preferences->routerPatch();
    model.reset();
    storePatch(bytes);
    restoredModel();
    EXPECT_EQ(model->message(), std::nullopt);
    const auto lines = describe(*model);
    // Three lines: the source, the output and the cable between them.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(model->snapshot().sources[0].deviceUID, inUID);
    EXPECT_EQ(model->snapshot().outputs[0].deviceUID, outUID);
}

} // namespace
