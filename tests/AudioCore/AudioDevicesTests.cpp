/*
 * Tests of the device listing: the inputs and outputs in the order the HAL gives them, the
 * one-line summary, the fallbacks for unreadable values, the default devices, the output volume
 * and the value types' equality and hashing. The HostTest cases run against a world that lists
 * usb-headset, builtin-mic and studio-8. The AudioDevicesWorlds cases build their own world, reset
 * the main queue, then start the host and stop it again. host_->faults().failNext makes the next
 * matching host call fail, or the next several when given a count, and each armed failure is used
 * up by the call it hits.
 */
#include "DeviceWorld.h"

#include <AudioDevices.h>
#include <CA.h>

#include <gmock/gmock.h>

#include <unordered_set>

using namespace audiocore;
using devicetest::device;
using devicetest::HostTest;
using host::Faults;

namespace {

class AudioDevicesTest : public HostTest {};

// Each list keeps the HAL's device order. A device with both directions, such as usb-headset,
// shows up once in each list.
TEST_F(AudioDevicesTest, ListsEachDirectionInHalOrderWithAllFields) {
    const auto inputs = AudioDevices::inputDevices();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0],
              (AudioInputDevice{idOf("usb-headset"), "usb-headset", "USB Headset", 2, 48000, "USB"}));
    EXPECT_EQ(inputs[1], (AudioInputDevice{idOf("builtin-mic"), "builtin-mic", "MacBook Pro Microphone", 1,
                                           44100, "Built-in"}));
    // Channels of every stream count: 2 + 6.
    EXPECT_EQ(inputs[2].inputChannels, 8);
    EXPECT_EQ(inputs[2].transport, "Thunderbolt");

    const auto outputs = AudioDevices::outputDevices();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0],
              (AudioOutputDevice{idOf("usb-headset"), "usb-headset", "USB Headset", 2, 48000, "USB"}));
    EXPECT_EQ(outputs[1].uid, "studio-8");

    // allDeviceIDs gives every device in the same order, whatever its direction.
    EXPECT_EQ(AudioDevices::allDeviceIDs(),
              (std::vector<AudioObjectID>{idOf("usb-headset"), idOf("builtin-mic"), idOf("studio-8")}));
}

TEST_F(AudioDevicesTest, SummaryShowsChannelsRateAndTransport) {
    const auto inputs = AudioDevices::inputDevices();
    ASSERT_EQ(inputs.size(), 3u);
    // A summary joins the channel count, the rate in kHz and the transport with a middle dot
    // (U+00B7). A whole rate has no decimal: 48000 gives "48 kHz", not "48.0".
    EXPECT_EQ(inputs[0].summary(), "2 ch \u00b7 48 kHz \u00b7 USB");
    EXPECT_EQ(inputs[1].summary(), "1 ch \u00b7 44.1 kHz \u00b7 Built-in");
    EXPECT_EQ(inputs[2].summary(), "8 ch \u00b7 96 kHz \u00b7 Thunderbolt");
    // A rate of 22050.05 Hz is 22.05005 kHz, which is shown rounded to one decimal as "22.1".
    AudioInputDevice odd{1, "x", "x", 1, 22050.05, "Other"};
    EXPECT_EQ(odd.summary(), "1 ch \u00b7 22.1 kHz \u00b7 Other");
}

// An unreadable UID falls back to "device-<id>" and an unreadable name to "Audio device <id>". The
// other field of the same device is still read, and the output list falls back the same way.
TEST_F(AudioDevicesTest, UnreadableUidAndNameFallBack) {
    host_->hardware().setUIDReadable("usb-headset", false);
    host_->hardware().setNameReadable("builtin-mic", false);
    const auto inputs = AudioDevices::inputDevices();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].uid, "device-" + std::to_string(idOf("usb-headset")));
    EXPECT_EQ(inputs[0].name, "USB Headset");
    EXPECT_EQ(inputs[1].uid, "builtin-mic");
    EXPECT_EQ(inputs[1].name, "Audio device " + std::to_string(idOf("builtin-mic")));
    EXPECT_EQ(AudioDevices::outputDevices()[0].uid, "device-" + std::to_string(idOf("usb-headset")));
}

// The fault matches one property on one object, so only builtin-mic's rate read fails. That rate
// reads as 0 while its other fields and the other devices stay as they are.
TEST_F(AudioDevicesTest, UnreadableRateIsZeroAndUnreadableDeviceListIsEmpty) {
    host_->faults().failNext(Faults::Call::GetPropertyData, kAudioHardwareUnspecifiedError,
                             {kAudioDevicePropertyNominalSampleRate, idOf("builtin-mic")});
    EXPECT_EQ(AudioDevices::inputDevices()[1].sampleRate, 0.0);

    // Each pass arms a single failure of the device-list read, so it is armed again before
    // allDeviceIDs. A failure of either the size query or the data read empties the list.
    for (auto call : {Faults::Call::GetPropertyDataSize, Faults::Call::GetPropertyData}) {
        host_->faults().failNext(call, kAudioHardwareUnspecifiedError,
                                 devicetest::match(kAudioHardwarePropertyDevices));
        EXPECT_TRUE(AudioDevices::inputDevices().empty());
        host_->faults().failNext(call, kAudioHardwareUnspecifiedError,
                                 devicetest::match(kAudioHardwarePropertyDevices));
        EXPECT_TRUE(AudioDevices::allDeviceIDs().empty());
    }
    // Once every armed failure is used up, the listing works again.
    EXPECT_EQ(AudioDevices::outputDevices().size(), 2u);
}

// A device whose stream configuration cannot be read is left out of the list, not listed with zero
// channels, so the next input moves up to the front.
TEST_F(AudioDevicesTest, DeviceWhoseStreamConfigurationCannotBeReadIsSkipped) {
    for (auto call : {Faults::Call::GetPropertyDataSize, Faults::Call::GetPropertyData}) {
        host_->faults().failNext(call, kAudioHardwareUnspecifiedError,
                                 {kAudioDevicePropertyStreamConfiguration, idOf("usb-headset")});
        const auto inputs = AudioDevices::inputDevices();
        ASSERT_EQ(inputs.size(), 2u);
        EXPECT_EQ(inputs[0].uid, "builtin-mic");
    }
}

// The tap aggregate is in neither list. An output-only device, and one whose only input stream has
// 0 channels, are outputs but not inputs, so an input needs at least one channel.
TEST(AudioDevicesWorlds, TapAggregatesAndChannellessDevicesAreLeftOut) {
    host::World w;
    w.devices.push_back(device("com.tolvi.router.tap.5F0B6A6E-3D2A-4C1B-9E8F-0123456789AB",
                               "TOLVI Router: System", 'grup', 48000, {2}, {2}));
    w.devices.push_back(device("out-only", "Speakers", 'bltn', 48000, {}, {2}));
    w.devices.push_back(device("empty-stream", "Odd", 'bltn', 48000, {0}, {2}));
    dispatch::resetMainQueue();
    host::Host::start(w);
    EXPECT_TRUE(AudioDevices::inputDevices().empty());
    const auto outputs = AudioDevices::outputDevices();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].uid, "out-only");
    EXPECT_EQ(outputs[1].uid, "empty-stream");
    host::Host::stop();
}

// Codes that share a family share a name: 'blea' and 'blue' are both Bluetooth, and 'dprt' and
// 'hdmi' are both Display. Any code not in the table, 0 included, is "Other".
TEST(AudioDevicesWorlds, TransportNames) {
    const std::vector<std::pair<UInt32, std::string>> cases{
        {'1394', "FireWire"}, {'blea', "Bluetooth"}, {'blue', "Bluetooth"}, {'bltn', "Built-in"},
        {'dprt', "Display"},  {'hdmi', "Display"},   {'grup', "Aggregate"}, {'thun', "Thunderbolt"},
        {'usb ', "USB"},      {'virt', "Virtual"},   {'pci ', "Other"},     {0, "Other"},
    };
    host::World w;
    for (std::size_t i = 0; i < cases.size(); ++i)
        w.devices.push_back(device("dev" + std::to_string(i), "Device", cases[i].first, 48000, {1}, {}));
    dispatch::resetMainQueue();
    auto h = host::Host::start(w);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(CA::transportName(h->objects().deviceID("dev" + std::to_string(i))), cases[i].second) << i;
    // A transport that cannot be read gives "Other", and so does an object the host does not know
    // (9999).
    h->faults().failNext(Faults::Call::GetPropertyData, kAudioHardwareUnspecifiedError,
                         devicetest::match(kAudioDevicePropertyTransportType));
    EXPECT_EQ(CA::transportName(h->objects().deviceID("dev0")), "Other");
    EXPECT_EQ(CA::transportName(9999), "Other");
    // Nothing with output: the system reports device 0, which is no default.
    EXPECT_EQ(AudioDevices::defaultOutputDeviceID(), std::nullopt);
    EXPECT_EQ(AudioDevices::defaultInputDeviceID(), h->objects().deviceID("dev0"));
    host::Host::stop();
}

// CA::string gives nullopt, not an empty string, when the property cannot be read.
TEST_F(AudioDevicesTest, StringReaderOwnsTheResultAndReportsFailures) {
    EXPECT_EQ(CA::string(idOf("studio-8"), kAudioObjectPropertyName), "Studio 8");
    EXPECT_EQ(CA::string(9999, kAudioDevicePropertyDeviceUID), std::nullopt);
}

TEST_F(AudioDevicesTest, DefaultDevicesAndSettingTheDefaultInput) {
    EXPECT_EQ(AudioDevices::defaultInputDeviceID(), idOf("builtin-mic"));
    EXPECT_EQ(AudioDevices::defaultOutputDeviceID(), idOf("usb-headset"));
    EXPECT_TRUE(AudioDevices::setDefaultInputDevice(idOf("studio-8")));
    EXPECT_EQ(AudioDevices::defaultInputDeviceID(), idOf("studio-8"));
    // Setting an unknown device as the default input reports false.
    EXPECT_FALSE(AudioDevices::setDefaultInputDevice(9999));
    host_->faults().failNext(Faults::Call::GetPropertyData, kAudioHardwareUnspecifiedError,
                             devicetest::match(kAudioHardwarePropertyDefaultOutputDevice));
    // When the default output cannot be read, there is no default rather than a zero ID.
    EXPECT_EQ(AudioDevices::defaultOutputDeviceID(), std::nullopt);
}

// Volume is set on each element that the device reports as settable. master-only has element 0,
// channels has elements 1 and 2, and none has none, so the last call reports false.
TEST(AudioDevicesWorlds, OutputVolumeGoesToEverySettableElement) {
    host::World w;
    auto masterOnly = device("master-only", "A", 'usb ', 48000, {}, {2});
    masterOnly.volumeElements = {0};
    auto channels = device("channels", "B", 'usb ', 48000, {}, {2});
    channels.volumeElements = {1, 2};
    auto none = device("none", "C", 'usb ', 48000, {}, {2});
    w.devices = {masterOnly, channels, none};
    dispatch::resetMainQueue();
    auto h = host::Host::start(w);

    EXPECT_TRUE(AudioDevices::setOutputVolume(h->objects().deviceID("master-only"), 0.25f));
    EXPECT_FLOAT_EQ(h->hardware().device("master-only")->volume(0), 0.25f);
    EXPECT_TRUE(AudioDevices::setOutputVolume(h->objects().deviceID("channels"), 0.5f));
    EXPECT_FLOAT_EQ(h->hardware().device("channels")->volume(1), 0.5f);
    EXPECT_FLOAT_EQ(h->hardware().device("channels")->volume(2), 0.5f);
    EXPECT_FALSE(AudioDevices::setOutputVolume(h->objects().deviceID("none"), 1.0f));

    // One element refusing does not stop the others.
    h->faults().failNext(Faults::Call::SetPropertyData, kAudioHardwareUnspecifiedError,
                         devicetest::match(kAudioDevicePropertyVolumeScalar));
    // The call still reports true because element 2 took the value. Element 1 keeps its earlier
    // 0.5.
    EXPECT_TRUE(AudioDevices::setOutputVolume(h->objects().deviceID("channels"), 1.0f));
    EXPECT_FLOAT_EQ(h->hardware().device("channels")->volume(1), 0.5f);
    EXPECT_FLOAT_EQ(h->hardware().device("channels")->volume(2), 1.0f);
    // Neither settable query nor set succeeding: false.
    h->faults().failNext(Faults::Call::IsPropertySettable, kAudioHardwareUnspecifiedError, {}, 2);
    EXPECT_FALSE(AudioDevices::setOutputVolume(h->objects().deviceID("channels"), 0.0f));
    host::Host::stop();
}

// Only the exact bridge UID counts as the bridge. The same UID with a suffix counts only as
// virtual, the shorter prefix counts as neither, and the upper-case spelling shows that the match
// is case-sensitive.
TEST(AudioDeviceValues, BridgeAndVirtualDevicesAreToldByUid) {
    const std::vector<std::tuple<std::string, bool, bool>> cases{
        {"com.tolvi.audiobridge.device", true, true},
        {"com.tolvi.audiobridge.device.6f1c2a4e-0b7d-4c55-9a51-1d2e3f405162", false, true},
        {"com.tolvi.audiobridge", false, false},
        {"COM.TOLVI.AUDIOBRIDGE.DEVICE", false, false},
        {"usb-headset", false, false},
    };
    for (const auto& [uid, bridge, tolvi] : cases) {
        AudioInputDevice in{1, uid, "n", 2, 48000, "Virtual"};
        AudioOutputDevice out{1, uid, "n", 2, 48000, "Virtual"};
        EXPECT_EQ(in.isOurBridge(), bridge) << uid;
        EXPECT_EQ(out.isOurBridge(), bridge) << uid;
        EXPECT_EQ(in.isTolviVirtual(), tolvi) << uid;
        EXPECT_EQ(out.isTolviVirtual(), tolvi) << uid;
    }
}

// Each variant differs from base in exactly one field. All six must compare unequal, hash
// differently and add a new element, so the set ends up with 7.
TEST(AudioDeviceValues, EqualityAndHashingCoverAllSixFields) {
    const AudioInputDevice base{7, "uid", "Name", 2, 48000, "USB"};
    std::vector<AudioInputDevice> variants(6, base);
    variants[0].id = 8;
    variants[1].uid = "uid2";
    variants[2].name = "Other name";
    variants[3].inputChannels = 1;
    variants[4].sampleRate = 44100;
    variants[5].transport = "Bluetooth";
    std::unordered_set<AudioInputDevice> set{base};
    for (const auto& v : variants) {
        EXPECT_NE(v, base);
        EXPECT_NE(std::hash<AudioInputDevice>{}(v), std::hash<AudioInputDevice>{}(base));
        set.insert(v);
    }
    EXPECT_EQ(set.size(), 7u);
    // A copy of base compares equal, so the set finds it.
    EXPECT_TRUE(set.contains(AudioInputDevice{base}));

    // The same check for the output type, where the channel field is outputChannels.
    const AudioOutputDevice out{7, "uid", "Name", 2, 48000, "USB"};
    std::vector<AudioOutputDevice> outs(6, out);
    outs[0].id = 8;
    outs[1].uid = "uid2";
    outs[2].name = "Other name";
    outs[3].outputChannels = 1;
    outs[4].sampleRate = 44100;
    outs[5].transport = "Bluetooth";
    std::unordered_set<AudioOutputDevice> outSet{out};
    for (const auto& v : outs) {
        EXPECT_NE(v, out);
        EXPECT_NE(std::hash<AudioOutputDevice>{}(v), std::hash<AudioOutputDevice>{}(out));
        outSet.insert(v);
    }
    EXPECT_EQ(outSet.size(), 7u);
}

} // namespace
