/*
 * Tests ProcessTapInput on the simulated host's tap world, where apps render seeded noise into the
 * speakers. The tests cover what a tap of one app, a global tap with exclusions and a mixdown
 * hear, and muting the original only while the tap runs. They check the private aggregate device
 * with its generated UUIDs, clocked by the default output, and the fallbacks when that output's
 * uid or the aggregate's rate cannot be read. They also check a ten-second capture ring, a
 * distinct message and a full teardown for each failing open step, and start, close and read after
 * close. Constructor arguments are, in order: processes tapped, processes excluded, mute the
 * original, and the name.
 */
#include "TapWorld.h"

#include <ProcessTapInput.h>
#include <host/AggregateDevice.h>
#include <host/SignalGenerator.h>
#include <host/TapObject.h>

#include <TapSignals.h>

#include <cctype>
#include <functional>
#include <unistd.h>

using namespace audiocore;
using namespace devicetest;
using host::Faults;

namespace {

// Injected into failing calls; kWithStatus is the text the messages print for it.
constexpr OSStatus kStatus = 'what';
const std::string kWithStatus = " (Core Audio error 2003329396)";

class ProcessTapInputTest : public TapTest {
protected:
    // Both helpers look up the host object behind one of the tap's IDs and cast it to its
    // simulated type. The result is null when the ID names no object of that type.
    std::shared_ptr<host::AggregateDevice> aggregate(const ProcessTapInput& tap) {
        return std::dynamic_pointer_cast<host::AggregateDevice>(host_->objects().object(tap.aggregateID()));
    }
    std::shared_ptr<host::TapObject> tapObject(const ProcessTapInput& tap) {
        return std::dynamic_pointer_cast<host::TapObject>(host_->objects().object(tap.tapID()));
    }
    // Reads everything the tap has queued and checks it is the sum of what the apps rendered into the
    // speakers, frame for frame.
    void expectHears(ProcessTapInput& tap, const std::vector<host::SignalConfig>& signals,
                     std::size_t minFrames) {
        // Room for one second of stereo frames; read() returns what is queued, up to that.
        std::vector<float> got(static_cast<std::size_t>(tap.sampleRate()) * 2);
        const int frames = tap.read(got.data(), static_cast<int>(got.size() / 2));
        ASSERT_GE(static_cast<std::size_t>(frames), minFrames);
        // shiftOf checks that the frames read are the sum of the given signals at some offset, so
        // one test covers several apps mixed together.
        EXPECT_TRUE(tapsignals::shiftOf(got, static_cast<std::size_t>(frames), signals, tap.sampleRate()))
            << "the tap does not hear the apps' sound";
    }
};

// Accepts only the 36-character form with hyphens at offsets 8, 13, 18 and 23 and digits or
// uppercase A to F elsewhere; lowercase hex fails.
bool isUpperUUID(const std::string& text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) {
            return false;
        }
    }
    return true;
}

TEST_F(ProcessTapInputTest, ATapOfOneAppDeliversThatAppAtTheAggregateRate) {
    ASSERT_TRUE(host_->useVirtualTime());
    ProcessTapInput tap({process(musicID)}, {}, false, "Music");
    EXPECT_EQ(tap.sampleRate(), 48000.0);
    EXPECT_EQ(tap.channels(), 2);
    // Ten seconds at 48 kHz is 480000 frames.
    EXPECT_EQ(ringcount::lastCaptureCapacity(), 480000u);
    tap.start();
    // At 48 kHz, 100 ms of virtual time is 4800 frames, which is more than the 4096 required.
    host_->advance(100'000'000);
    expectHears(tap, {noise(11)}, 4096);
    EXPECT_FALSE(processes().isMuted(musicID));
}

// With a headset as the default output, the aggregate lists the headset's microphone before the tap:
// the capture is still what Music plays, never the microphone.
TEST_F(ProcessTapInputTest, WithAHeadsetAsDefaultOutputTheTapIsRecordedNotTheMicrophone) {
    host::World world = tapWorld();
    world.defaultOutput = "usb-headset";
    for (auto& d : world.devices)
        if (d.uid == "usb-headset")
            d.input = {host::SignalConfig::Kind::Sine, 440, 0, 0.5, 1, {}};
    startHost(world);
    ASSERT_TRUE(host_->useVirtualTime());
    ProcessTapInput tap({process(musicID)}, {}, false, "Music");
    // The aggregate's input streams are the headset's stereo microphone followed by the stereo
    // tap, yet the capture must still match Music's noise and not the 440 Hz sine.
    EXPECT_EQ(aggregate(tap)->layout().input, (std::vector<UInt32>{2, 2}));
    tap.start();
    host_->advance(100'000'000);
    expectHears(tap, {noise(11)}, 4096);
}

TEST_F(ProcessTapInputTest, AGlobalTapHearsEverythingButWhatItExcludes) {
    ASSERT_TRUE(host_->useVirtualTime());
    // Nothing is listed as tapped and Radio is excluded; the tap still hears two noise signals.
    ProcessTapInput tap({}, {process(radioID)}, false, "System");
    EXPECT_FALSE(tapObject(tap)->isMixdown());
    tap.start();
    host_->advance(100'000'000);
    expectHears(tap, {noise(11), noise(13)}, 4096);
}

TEST_F(ProcessTapInputTest, AMixdownIgnoresTheExclusions) {
    // Music is both tapped and excluded. Because this is a mixdown, the tap object lists both
    // processes in order, and the mute flag shows up as mutesWhenTapped.
    ProcessTapInput tap({process(musicID), process(radioID)}, {process(musicID)}, true, "Two apps");
    const auto object = tapObject(tap);
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->isMixdown());
    EXPECT_EQ(object->processIDs(), (std::vector<AudioObjectID>{process(musicID), process(radioID)}));
    EXPECT_TRUE(object->mutesWhenTapped());
    EXPECT_TRUE(object->isPrivate());
    EXPECT_EQ(object->name(), "Two apps");
}

TEST_F(ProcessTapInputTest, MutedOriginalIsSilencedOnlyWhileTheTapRuns) {
    ASSERT_TRUE(host_->useVirtualTime());
    ProcessTapInput tap({process(musicID)}, {}, true, "Music");
    EXPECT_FALSE(processes().isMuted(musicID));
    tap.start();
    // Muting begins at start(), touches only the tapped app, and ends at close().
    EXPECT_TRUE(processes().isMuted(musicID));
    EXPECT_FALSE(processes().isMuted(radioID));
    tap.close();
    EXPECT_FALSE(processes().isMuted(musicID));
}

TEST_F(ProcessTapInputTest, TheAggregateDeviceIsPrivateAndClockedByTheDefaultOutput) {
    // The tap leaves out this application's own process. The aggregate's name is the application
    // name, a colon and the tap's name.
    ProcessTapInput tap({}, {processes().selfProcessObject()}, false, "System");
    const auto device = aggregate(tap);
    ASSERT_TRUE(device);
    const host::AggregateConfig& config = device->config();
    EXPECT_EQ(config.name, "TOLVI Router: System");
    // The aggregate's uid is a fixed prefix followed by an uppercase UUID that differs from the
    // tap object's own UUID.
    ASSERT_TRUE(config.uid.starts_with("com.tolvi.router.tap."));
    const std::string aggregateUUID = config.uid.substr(std::string("com.tolvi.router.tap.").size());
    EXPECT_TRUE(isUpperUUID(aggregateUUID)) << aggregateUUID;
    EXPECT_TRUE(isUpperUUID(tapObject(tap)->uid())) << tapObject(tap)->uid();
    EXPECT_NE(aggregateUUID, tapObject(tap)->uid());
    EXPECT_TRUE(config.isPrivate);
    EXPECT_FALSE(config.isStacked);
    EXPECT_TRUE(config.tapAutoStart);
    EXPECT_EQ(config.mainSubdevice, "speakers");
    EXPECT_EQ(config.subdevices, std::vector<std::string>{"speakers"});
    ASSERT_EQ(config.taps.size(), 1u);
    EXPECT_EQ(config.taps[0]->id(), tap.tapID());
    // Private: the HAL lists it to this application alone, and the engine's device lists leave it out.
    const auto devices = AudioDevices::allDeviceIDs();
    // The aggregate appears exactly once among all device IDs but in neither the input nor the
    // output list.
    EXPECT_EQ(std::count(devices.begin(), devices.end(), tap.aggregateID()), 1);
    for (const auto& d : AudioDevices::inputDevices())
        EXPECT_NE(d.id, tap.aggregateID());
    for (const auto& d : AudioDevices::outputDevices())
        EXPECT_NE(d.id, tap.aggregateID());
}

TEST_F(ProcessTapInputTest, WithoutTheDefaultOutputsUidTheAggregateHasNoSubdevice) {
    // When the default output's uid cannot be read, the aggregate has no main subdevice and no
    // subdevices, yet the rate still comes out at 48000.
    host_->hardware().setUIDReadable("speakers", false);
    ProcessTapInput tap({process(musicID)}, {}, false, "Music");
    const auto device = aggregate(tap);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->config().mainSubdevice, "");
    EXPECT_TRUE(device->config().subdevices.empty());
    EXPECT_EQ(tap.sampleRate(), 48000.0);
}

TEST_F(ProcessTapInputTest, AnUnreadableAggregateRateFallsBackToTheTapFormat) {
    // The fault is consumed, which proves the nominal rate was read and failed; the rate then
    // comes from the tap's format.
    host_->faults().failNext(Faults::Call::GetPropertyData, kStatus,
                             match(kAudioDevicePropertyNominalSampleRate));
    ProcessTapInput tap({process(musicID)}, {}, false, "Music");
    EXPECT_EQ(host_->faults().pending(), 0u);
    EXPECT_EQ(tap.sampleRate(), 48000.0);
}

TEST(ProcessTapInputRates, RingHoldsTenSecondsCutToWholeFrames) {
    dispatch::resetMainQueue();
    // 22050.05 × 10 = 220500.5 frames, cut down to 220500, while the sample rate keeps its
    // fraction.
    auto h = host::Host::start(tapWorld(22050.05));
    {
        ProcessTapInput tap({}, {}, false, "System");
        EXPECT_EQ(ringcount::lastCaptureCapacity(), 220500u);
        EXPECT_EQ(tap.sampleRate(), 22050.05);
    }
    EXPECT_EQ(ringcount::liveCaptureRings(), 0);
    host::Host::stop();
}

// Each step makes one step of opening fail, by refusing permission, injecting a fault or failing
// the ring allocation. The tap must then throw that step's message and leave no tap, aggregate,
// ring or I/O procedure behind.
TEST_F(ProcessTapInputTest, EachFailingOpenStepThrowsItsMessageAndLeavesNothing) {
    struct Step {
        const char* what;
        std::function<void(host::Host&)> inject;
        std::string message;
    };
    const std::vector<Step> steps{
        {"permission refused",
         [](host::Host& h) { h.processes().permissions().setSystemAudioRecordingAllowed(false); },
         "Could not capture Music. Allow TOLVI Router to record system audio in System Settings \u203a "
         "Privacy & "
         "Security (Core Audio error " +
             std::to_string(kAudioDevicePermissionsError) + ")"},
        {"tap", [](host::Host& h) { h.faults().failNext(Faults::Call::CreateProcessTap, kStatus); },
         "Could not capture Music. Allow TOLVI Router to record system audio in System Settings \u203a "
         "Privacy & "
         "Security" +
             kWithStatus},
        {"format",
         [](host::Host& h) {
             h.faults().failNext(Faults::Call::GetPropertyData, kStatus, match(kAudioTapPropertyFormat));
         },
         "Could not read the audio format of Music" + kWithStatus},
        {"aggregate",
         [](host::Host& h) { h.faults().failNext(Faults::Call::CreateAggregateDevice, kStatus); },
         "Could not open the capture of Music" + kWithStatus},
        {"ring", [](host::Host&) { ringcount::failNextCaptureCreate(); },
         "Not enough memory for the capture buffers"},
        {"I/O procedure", [](host::Host& h) { h.faults().failNext(Faults::Call::CreateIOProcID, kStatus); },
         "Could not read the capture of Music" + kWithStatus},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.inject(*host_);
        try {
            ProcessTapInput tap({process(musicID)}, {}, false, "Music");
            ADD_FAILURE() << "opened";
        } catch (const CaptureError& e) {
            EXPECT_EQ(e.description(), step.message);
        }
        // Permission is restored after every step, so each later step starts with recording
        // allowed.
        processes().permissions().setSystemAudioRecordingAllowed(true);
        EXPECT_EQ(host_->faults().pending(), 0u) << "the fault was never reached";
        EXPECT_EQ(processes().tapCount(), 0u);
        EXPECT_EQ(processes().aggregateCount(), 0u);
        EXPECT_EQ(ringcount::liveCaptureRings(), 0);
        EXPECT_EQ(host_->ioProcCount(), 0u);
    }
}

// A tap of a process that has quit fails with the same permission sentence that a refused tap
// gives.
TEST_F(ProcessTapInputTest, ATapOfAProcessThatIsGoneCannotBeCreated) {
    const AudioObjectID music = process(musicID);
    ASSERT_TRUE(processes().quitApp(musicID));
    try {
        ProcessTapInput tap({music}, {}, false, "Music");
        ADD_FAILURE() << "opened";
    } catch (const CaptureError& e) {
        EXPECT_TRUE(e.description().starts_with("Could not capture Music. Allow TOLVI Router"))
            << e.description();
    }
}

TEST_F(ProcessTapInputTest, StartCloseAndReadAfterClose) {
    ASSERT_TRUE(host_->useVirtualTime());
    ProcessTapInput tap({process(musicID)}, {}, false, "Music");
    // The first start() fails on the injected fault; the second must succeed, so a failed start
    // leaves the tap usable.
    host_->faults().failNext(Faults::Call::DeviceStart, kStatus);
    try {
        tap.start();
        ADD_FAILURE() << "started";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.description(), "Could not start the capture" + kWithStatus);
    }
    tap.start();
    EXPECT_EQ(host_->runningIOProcCount(), 1u);
    host_->advance(20'000'000);
    tap.close();
    tap.close();
    // Closing twice is harmless. After close the IDs read zero, read() delivers nothing and
    // start() throws.
    EXPECT_EQ(tap.tapID(), 0u);
    EXPECT_EQ(tap.aggregateID(), 0u);
    float buffer[64];
    EXPECT_EQ(tap.read(buffer, 32), 0);
    try {
        tap.start();
        ADD_FAILURE() << "started after close";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.description(), "The capture was closed");
    }
}

TEST_F(ProcessTapInputTest, DestructionClosesAsAMixInput) {
    ASSERT_TRUE(host_->useVirtualTime());
    {
        // The tap is owned only as a MixInput, so leaving the scope destroys it through the base.
        // 20 ms at 48 kHz is 960 frames, enough for the 100 read, and the tap count must drop to
        // zero.
        std::shared_ptr<MixInput> in = std::make_shared<ProcessTapInput>(
            std::vector<AudioObjectID>{}, std::vector<AudioObjectID>{}, false, "All");
        in->start();
        host_->advance(20'000'000);
        float buffer[2 * 100];
        EXPECT_EQ(in->read(buffer, 100), 100);
    }
    EXPECT_EQ(processes().tapCount(), 0u);
}

} // namespace
