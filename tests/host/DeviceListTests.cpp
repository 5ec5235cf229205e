/*
 * Exercises the host's AudioObject calls against the fixture's built-in world of four devices, and
 * the loading of world files. The DeviceList tests read each device's identity, rate, streams and
 * volume elements. They also check the platform status that each wrong request gets, change
 * volumes and default devices, make a UID and name unreadable, and inject one-off call failures
 * through the host's fault hooks. The World tests feed JSON text or paths to World::fromJson and
 * World::load and check the refusal messages, including the caps on devices, streams, apps and
 * samples a second.
 */
#include "HostFixture.h"

#include <cmath>
#include <filesystem>
#include <unistd.h>

using namespace hosttest;

namespace {

// One device as the world should show it: input and output list each stream's channel count in
// order, and volumeElements the output elements with a settable volume scalar, element 0 being the
// master.
struct ExpectedDevice {
    const char* uid;
    const char* name;
    UInt32 transport;
    Float64 rate;
    std::vector<UInt32> input;
    std::vector<UInt32> output;
    std::vector<UInt32> volumeElements;
};

// Listed in the order deviceList returns, since the test below matches devices by index.
const std::vector<ExpectedDevice> builtInWorld = {
    {micUID, "MacBook Pro Microphone", kAudioDeviceTransportTypeBuiltIn, 48000, {1}, {}, {}},
    {speakersUID, "MacBook Pro Speakers", kAudioDeviceTransportTypeBuiltIn, 48000, {}, {2}, {1, 2}},
    {headsetUID, "USB Headset", kAudioDeviceTransportTypeUSB, 44100, {1}, {2}, {0}},
    {interfaceUID, "Studio 8 Interface", kAudioDeviceTransportTypeUSB, 48000, {2, 6}, {2, 6}, {0, 1, 2}},
};

class DeviceList : public HostTest {};

} // namespace

TEST_F(DeviceList, ListsEveryDeviceOfTheBuiltInWorldWithItsProperties) {
    const auto ids = deviceList();
    ASSERT_EQ(ids.size(), builtInWorld.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const ExpectedDevice& e = builtInWorld[i];
        SCOPED_TRACE(e.uid);
        const AudioObjectID d = ids[i];
        EXPECT_EQ(getString(d, kAudioDevicePropertyDeviceUID), e.uid);
        EXPECT_EQ(getString(d, kAudioObjectPropertyName), e.name);
        EXPECT_EQ(get<UInt32>(d, kAudioDevicePropertyTransportType), e.transport);
        EXPECT_EQ(get<Float64>(d, kAudioDevicePropertyNominalSampleRate), e.rate);
        EXPECT_EQ(get<UInt32>(d, kAudioDevicePropertyDeviceIsAlive), 1u);
        EXPECT_EQ(get<AudioClassID>(d, kAudioObjectPropertyClass), kAudioDeviceClassID);
        EXPECT_EQ(streamChannels(d, kAudioObjectPropertyScopeInput), e.input);
        EXPECT_EQ(streamChannels(d, kAudioObjectPropertyScopeOutput), e.output);
        // Elements 0 to 2 are probed on every device, so an element absent from volumeElements is
        // checked to be missing; the speakers' {1, 2} make element 0 unknown.
        for (UInt32 element = 0; element <= 2; ++element) {
            const auto a =
                address(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element);
            const bool expected = std::count(e.volumeElements.begin(), e.volumeElements.end(), element) > 0;
            EXPECT_EQ(AudioObjectHasProperty(d, &a) != 0, expected) << "element " << element;
            Boolean settable = false;
            // A missing element gets the unknown-property status and ends with settable false, so
            // one expected flag covers presence, status and settability.
            EXPECT_EQ(AudioObjectIsPropertySettable(d, &a, &settable),
                      expected ? noErr : OSStatus{kAudioHardwareUnknownPropertyError});
            EXPECT_EQ(settable != 0, expected);
        }
    }
    // The built-in world makes the headset both the default input and the default output.
    EXPECT_EQ(get<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice),
              id(headsetUID));
    EXPECT_EQ(get<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice),
              id(headsetUID));
}

TEST_F(DeviceList, StringsBelongToTheCaller) {
    // A returned UID string carries a single retain owned by the caller, which is why it is
    // released here.
    auto uid = get<CFStringRef>(id(headsetUID), kAudioDevicePropertyDeviceUID);
    ASSERT_TRUE(uid);
    EXPECT_EQ(CFGetRetainCount(*uid), 1);
    CFRelease(*uid);
    const auto a = address(kAudioObjectPropertyName);
    UInt32 size = 0;
    // The data size of a string property is that of a CFStringRef, since a reference and not the
    // text is returned.
    ASSERT_EQ(AudioObjectGetPropertyDataSize(id(headsetUID), &a, 0, nullptr, &size), noErr);
    EXPECT_EQ(size, sizeof(CFStringRef));
}

TEST_F(DeviceList, AnswersWrongRequestsWithThePlatformsStatus) {
    const AudioObjectID d = id(headsetUID);
    // Used as a selector the host does not know.
    const auto unknown = address('zzzz');
    UInt32 value = 0;
    UInt32 size = sizeof value;
    EXPECT_FALSE(AudioObjectHasProperty(d, &unknown));
    EXPECT_EQ(AudioObjectGetPropertyData(d, &unknown, 0, nullptr, &size, &value),
              kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(AudioObjectGetPropertyDataSize(d, &unknown, 0, nullptr, &size),
              kAudioHardwareUnknownPropertyError);
    Boolean settable = true;
    EXPECT_EQ(AudioObjectIsPropertySettable(d, &unknown, &settable), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(AudioObjectSetPropertyData(d, &unknown, 0, nullptr, sizeof value, &value),
              kAudioHardwareUnknownPropertyError);

    const auto rate = address(kAudioDevicePropertyNominalSampleRate);
    // 4 bytes offered for an 8-byte Float64.
    size = sizeof value; // a Float64 does not fit
    EXPECT_EQ(AudioObjectGetPropertyData(d, &rate, 0, nullptr, &size, &value),
              kAudioHardwareBadPropertySizeError);
    // Object 9999 does not exist in this world.
    EXPECT_EQ(AudioObjectGetPropertyData(9999, &rate, 0, nullptr, &size, &value),
              kAudioHardwareBadObjectError);
    // A null data buffer is refused as an illegal operation.
    EXPECT_EQ(AudioObjectGetPropertyData(d, &rate, 0, nullptr, &size, nullptr),
              kAudioHardwareIllegalOperationError);
    Float64 newRate = 48000;
    // The nominal rate is read-only here: even a well-sized value is refused.
    EXPECT_EQ(AudioObjectSetPropertyData(d, &rate, 0, nullptr, sizeof newRate, &newRate),
              kAudioHardwareIllegalOperationError);

    // The stream configuration exists only per direction.
    const auto globalLayout = address(kAudioDevicePropertyStreamConfiguration);
    // Asked on the global scope, with no direction, the stream configuration is unknown.
    EXPECT_EQ(AudioObjectGetPropertyDataSize(d, &globalLayout, 0, nullptr, &size),
              kAudioHardwareUnknownPropertyError);

    // A device list read into a smaller buffer gets the devices that fit.
    const auto devices = address(kAudioHardwarePropertyDevices);
    AudioObjectID two[2] = {};
    size = sizeof two;
    // Two slots for four devices succeed: the call fills what fits and reports 8 bytes rather than
    // failing on size.
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &devices, 0, nullptr, &size, two), noErr);
    EXPECT_EQ(size, sizeof two);
}

TEST_F(DeviceList, WithoutAHostEveryCallSaysTheServerIsNotRunning) {
    // With the fixture's host dropped and the host stopped, calls report that the server is not
    // running; HasProperty has no status to give and says false.
    host.reset();
    host::Host::stop();
    const auto devices = address(kAudioHardwarePropertyDevices);
    UInt32 size = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &devices, 0, nullptr, &size),
              kAudioHardwareNotRunningError);
    EXPECT_FALSE(AudioObjectHasProperty(kAudioObjectSystemObject, &devices));
}

TEST_F(DeviceList, VolumeElementsAcceptAndClampVolumes) {
    const AudioObjectID d = id(interfaceUID);
    for (UInt32 element = 0; element <= 2; ++element) {
        const auto a = address(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element);
        // Elements 0, 1 and 2 get 0.25, 0.5 and 0.75, each read back unchanged.
        Float32 v = 0.25f * static_cast<Float32>(element + 1);
        ASSERT_EQ(AudioObjectSetPropertyData(d, &a, 0, nullptr, sizeof v, &v), noErr);
        EXPECT_EQ(get<Float32>(d, kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element),
                  v);
    }
    const auto master = address(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0);
    Float32 tooLoud = 3.0f;
    // 3.0 is accepted and clamped to 1.0 rather than refused.
    ASSERT_EQ(AudioObjectSetPropertyData(d, &master, 0, nullptr, sizeof tooLoud, &tooLoud), noErr);
    EXPECT_EQ(get<Float32>(d, kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0), 1.0f);
    Float64 wrongSize = 0.5;
    // A volume is a Float32, so an 8-byte value gets the size error.
    EXPECT_EQ(AudioObjectSetPropertyData(d, &master, 0, nullptr, sizeof wrongSize, &wrongSize),
              kAudioHardwareBadPropertySizeError);
    // The speakers have no master element, the microphone no output at all.
    EXPECT_EQ(AudioObjectSetPropertyData(id(speakersUID), &master, 0, nullptr, sizeof tooLoud, &tooLoud),
              kAudioHardwareUnknownPropertyError);
    EXPECT_FALSE(AudioObjectHasProperty(id(micUID), &master));
}

TEST_F(DeviceList, TranslatesAUIDToItsDevice) {
    const auto a = address(kAudioHardwarePropertyTranslateUIDToDevice);
    // A known UID maps to its device, and an unknown one gives object 0 with noErr; found is
    // preset to 99 so that the write of 0 shows.
    for (const auto& [uid, expected] :
         {std::pair{std::string(interfaceUID), id(interfaceUID)}, {"nothing", 0u}}) {
        CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, uid.c_str(), kCFStringEncodingUTF8);
        AudioObjectID found = 99;
        UInt32 size = sizeof found;
        // The UID goes in as the qualifier, the size of one CFStringRef; the test keeps its
        // ownership and releases it afterwards.
        EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, sizeof text, &text, &size, &found),
                  noErr);
        EXPECT_EQ(found, expected) << uid;
        CFRelease(text);
    }
}

TEST_F(DeviceList, DefaultInputCanBeSetToAnInputDeviceOnly) {
    const auto a = address(kAudioHardwarePropertyDefaultInputDevice);
    AudioObjectID mic = id(micUID);
    ASSERT_EQ(AudioObjectSetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, sizeof mic, &mic), noErr);
    EXPECT_EQ(get<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice), mic);
    // The speakers have no input, so they cannot be the default input.
    AudioObjectID speakers = id(speakersUID);
    EXPECT_EQ(
        AudioObjectSetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, sizeof speakers, &speakers),
        kAudioHardwareIllegalOperationError);
    // 4242 names no object and gets the bad-object status.
    AudioObjectID nothing = 4242;
    EXPECT_EQ(AudioObjectSetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, sizeof nothing, &nothing),
              kAudioHardwareBadObjectError);
    // Neither refused write changed the default input.
    EXPECT_EQ(get<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice), mic);
    // With false, this host call sets the default output, as the read that follows shows.
    ASSERT_TRUE(host->objects().setDefaultDevice(false, speakersUID));
    EXPECT_EQ(get<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice),
              id(speakersUID));
}

TEST_F(DeviceList, UnreadableUIDAndNameFailWhileTheRestStillAnswers) {
    const AudioObjectID d = id(headsetUID);
    // Only the UID and name reads fail; the rate still answers, and turning the UID back on
    // restores it on its own.
    host->hardware().setUIDReadable(headsetUID, false);
    host->hardware().setNameReadable(headsetUID, false);
    EXPECT_EQ(getString(d, kAudioDevicePropertyDeviceUID), std::nullopt);
    EXPECT_EQ(getString(d, kAudioObjectPropertyName), std::nullopt);
    EXPECT_EQ(get<Float64>(d, kAudioDevicePropertyNominalSampleRate), 44100.0);
    host->hardware().setUIDReadable(headsetUID, true);
    EXPECT_EQ(getString(d, kAudioDevicePropertyDeviceUID), headsetUID);
}

TEST_F(DeviceList, InjectedFaultsHitTheChosenCallOnce) {
    const AudioObjectID d = id(headsetUID);
    // The fault is narrowed to the nominal-rate selector, so the alive read passes, and it is used
    // up after one failure.
    host->faults().failNext(host::Faults::Call::GetPropertyData, kAudioHardwareUnspecifiedError,
                            {kAudioDevicePropertyNominalSampleRate, std::nullopt});
    // Other selectors pass; the chosen one fails once, then answers again.
    EXPECT_EQ(get<UInt32>(d, kAudioDevicePropertyDeviceIsAlive), 1u);
    EXPECT_EQ(get<Float64>(d, kAudioDevicePropertyNominalSampleRate), std::nullopt);
    EXPECT_EQ(get<Float64>(d, kAudioDevicePropertyNominalSampleRate), 44100.0);

    host->faults().failNext(host::Faults::Call::GetPropertyDataSize, kAudioHardwareBadObjectError,
                            {kAudioHardwarePropertyDevices, std::nullopt}, 1, 1);
    // With the two extra arguments, the first matching size call passes and the second fails with
    // bad object, so deviceList comes back empty and no fault stays pending.
    EXPECT_EQ(deviceList().size(), 4u); // the first call is skipped
    EXPECT_TRUE(deviceList().empty());
    EXPECT_EQ(host->faults().pending(), 0u);
}

TEST(World, RejectsBadWorldFilesWithAReadableMessage) {
    // Each case pairs a file with a piece of its refusal message. Cut to 32 bits, 4294967808 (2^32
    // + 512) would become 512, 4294967298 would become 2 and 4294967296 would become 0, so each
    // must be refused instead.
    std::vector<std::pair<const char*, const char*>> cases = {
        {"{", "not valid"},
        {R"({"devices":[{"uid":"a"}]})", "neither input nor output"},
        {R"({"devices":[{"uid":"a","output":{"streams":[2]},"sampleRate":10}]})", "sampleRate"},
        {R"({"devices":[{"uid":"a","output":{"streams":[0]}}]})", "1 to 64 channels"},
        {R"({"devices":[{"uid":"a","input":{"streams":[1],"signal":{"type":"square"}}}]})", "signal type"},
        {R"({"devices":[{"uid":"a","transport":"pigeon","output":{"streams":[2]}}]})", "transport"},
        {R"({"devices":[{"uid":"a","output":{"streams":[2]}},{"uid":"a","output":{"streams":[2]}}]})",
         "Two devices"},
        // Numbers that do not fit their field are errors, never cut to fit.
        {R"({"devices":[{"uid":"a","bufferFrames":4294967808,"output":{"streams":[2]}}]})", "bufferFrames"},
        {R"({"devices":[{"uid":"a","bufferFrames":-512,"output":{"streams":[2]}}]})", "bufferFrames"},
        {R"({"devices":[{"uid":"a","output":{"streams":[2.5]}}]})", "1 to 64 channels"},
        {R"({"devices":[{"uid":"a","output":{"streams":[4294967298]}}]})", "1 to 64 channels"},
        {R"({"devices":[{"uid":"a","output":{"streams":[2],"volumeElements":[-1]}}]})", "volumeElements"},
        {R"({"devices":[{"uid":"a","transport":4294967296,"output":{"streams":[2]}}]})", "transport"},
        {R"({"devices":[{"uid":"a","input":{"streams":[1],"signal":{"type":"noise","seed":-3}}}]})", "seed"},
        {R"({"hostTimebase":{"numer":0,"denom":3},"devices":[{"uid":"a","output":{"streams":[2]}}]})",
         "hostTimebase"},
        {R"({"hostTimebase":125,"devices":[{"uid":"a","output":{"streams":[2]}}]})", "hostTimebase"},
        {R"({"devices":[{"uid":"a","output":{"streams":[2]},"cycleFaults":[{"at":1}]}]})", "exactly one of"},
        {R"({"devices":[{"uid":"a","output":{"streams":[2]},"cycleFaults":[{"at":1,"late":0.1,"skip":2}]}]})",
         "exactly one of"},
        {R"({"devices":[{"uid":"a","output":{"streams":[2]},"cycleFaults":[{"at":-1,"skip":2}]}]})",
         "\"at\""},
        {R"({"devices":[{"uid":"a","output":{"streams":[2]},"cycleFaults":[{"skip":2.5}]}]})", "skips"},
        {R"({"devices":[{"uid":"a","output":{"streams":[2]},"cycleFaults":[{"every":0.001,"late":0.1}]}]})",
         "every"},
        {R"({"devices":[{"uid":"a","output":{"streams":[2]},"cycleFaults":[{"bufferFrames":9000}]}]})",
         "bufferFrames"},
    };
    // Nesting deep enough to overflow the stack of a recursive reader, in a field that is copied.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    // A million brackets of nesting in the input field, which must end in a message and not use up
    // the stack.
    const std::string nested = R"({"devices":[{"uid":"a","output":{"streams":[2]},"input":)" + deep + "}]}";
    // cases holds only the pointer, so nested must outlive the loop; it does, being declared
    // before it in the same scope.
    cases.emplace_back(nested.c_str(), "nests deeper than");
    for (const auto& [text, message] : cases) {
        try {
            // A world that loads is a failure, reported with its text.
            host::World::fromJson(text);
            ADD_FAILURE() << text;
        } catch (const host::WorldError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

namespace {

// What refusing this world file says; empty when it is not refused.
std::string worldError(const std::string& text) {
    try {
        host::World::fromJson(text);
    } catch (const host::WorldError& e) {
        return e.what();
    }
    // An empty result means the world loaded, which the limit tests compare against directly.
    return {};
}

} // namespace

// Each mistake is said in the program's words, with the field or the place in the file.
TEST(World, SaysWhatIsWrongAndWhere) {
    const std::pair<std::string, std::string> cases[] = {
        {"{", "The world file is not valid JSON: it ends before the JSON is complete, at line 1, column 2"},
        {"{\n  \"devices\": [\n    {\"uid\": \"x\",}\n  ]\n}",
         "The world file is not valid JSON: '}' is out of place at line 3, column 17"},
        {R"({"devices": [{"uid": "x", "output": {"streams": [2]}}]} x)",
         "The world file is not valid JSON: more follows the end of the JSON at line 1, column 57"},
        {R"({"devices": [{"uid": "x", "plugged": tru}]})",
         "The world file is not valid JSON: a word other than true, false or null stands at line 1"},
        {"[]", "The world file must be an object ({ ... }), not a list"},
        {"{}", "The world file: it needs a \"devices\" list"},
        {R"({"devices": 3})", "The world file: \"devices\" must be a list ([ ... ]), not a number"},
        {R"({"devices": [1]})", "Device 1 must be an object ({ ... }), not a number"},
        {R"({"devices": [{"output": {"streams": [2]}}]})", "Device 1 needs a \"uid\""},
        {R"({"devices": [{"uid": "x", "name": 5, "output": {"streams": [2]}}]})",
         "Device \"x\": \"name\" must be text in quotes, not a number"},
        {R"({"devices": [{"uid": "x", "plugged": "yes", "output": {"streams": [2]}}]})",
         "Device \"x\": \"plugged\" must be true or false, not text"},
        {R"({"devices": [{"uid": "x", "sampleRate": "fast", "output": {"streams": [2]}}]})",
         "Device \"x\": \"sampleRate\" must be a number, not text"},
        {R"({"devices": [{"uid": "x", "output": {"streams": 2}}]})",
         "Device \"x\" output: \"streams\" must be a list ([ ... ]), not a number"},
        {R"({"devices": [{"uid": "x", "input": {"streams": [1], "signal": {"type": "file"}}}]})",
         "Device \"x\" signal: a file signal needs a \"path\""},
        {R"({"devices": [{"uid": "x", "output": {"streams": [2]}}], "apps": [{"bundleID": "a", "helpers": [1]}]})",
         "App \"a\": a helper needs a suffix"},
        {R"({"devices": [{"uid": "x", "output": {"streams": [2]}}], "apps": [{"name": "A", "running": 1}]})",
         "App \"A\": \"running\" must be true or false, not a number"},
        {R"({"devices": [{"uid": "x", "output": {"streams": [2]}}], "permissions": {"systemAudioRecording": "no"}})",
         "\"permissions\": \"systemAudioRecording\" must be true or false, not text"},
        {R"({"devices": [{"uid": "x", "output": {"streams": [2]}}], "osVersion": 14})",
         "\"osVersion\" must look like"},
    };
    for (const auto& [text, message] : cases) {
        const std::string said = worldError(text);
        // Each message must begin with the expected text and never contain the lowercase word
        // json.
        EXPECT_EQ(said.find(message), 0u) << said;
        EXPECT_EQ(said.find("json"), std::string::npos) << said;
    }
}

// What a world may hold is what a real machine has, so that a small file cannot ask for gigabytes.
TEST(World, RefusesMoreDevicesStreamsAndAppsThanAMachineHas) {
    // Joins n copies of an item with commas.
    const auto repeat = [](const std::string& item, std::size_t n) {
        std::string list;
        for (std::size_t i = 0; i < n; ++i)
            list += (i ? "," : "") + item;
        return list;
    };
    // Builds devices d0, d1 and so on, each with the given output streams; the outer object is
    // left open so a case can append apps or just the closing brace.
    const auto devices = [&](std::size_t n, const std::string& streams) {
        std::string list;
        for (std::size_t i = 0; i < n; ++i)
            list += std::string(i ? "," : "") + R"({"uid": "d)" + std::to_string(i) +
                    R"(", "output": {"streams": [)" + streams + "]}}";
        return R"({"devices": [)" + list + "]";
    };
    // Three 64-channel streams give 192 channels in one direction, over 128; 17 devices of two
    // such streams give 17 × 128 = 2176 channels, over the world's 2048.
    const std::pair<std::string, std::string> cases[] = {
        // 200 streams of 64 channels in 1.7 KB: 824 MB of buffers, were they made.
        {devices(1, repeat("64", 200)) + "}", "Device \"d0\" output: \"streams\" lists more than 32 streams"},
        {devices(1, repeat("64", 3)) + "}",
         "Device \"d0\": its output has 192 channels; a device has at most 128 in each direction"},
        {devices(65, "2") + "}", "The world file: \"devices\" lists more than 64 devices"},
        {devices(17, repeat("64", 2)) + "}",
         "The world file: its devices have 2176 channels; a world has at most 2048"},
        {devices(1, "2") + R"(, "apps": [)" + repeat(R"({"name": "A"})", 65) + "]}",
         "The world file: \"apps\" lists more than 64 apps"},
        {devices(1, "2") + R"(, "apps": [{"bundleID": "a", "helpers": [)" + repeat(R"("h")", 17) + "]}]}",
         "App \"a\": \"helpers\" lists more than 16 helpers"},
        {R"({"devices": [{"uid": "d", "output": {"streams": [2]}, "cycleFaults": [)" +
             repeat(R"({"at": 1, "skip": 1})", 101) + "]}]}",
         "Device \"d\": \"cycleFaults\" lists more than 100 cycle faults"},
        {R"({"devices": [{"uid": "d", "output": {"streams": [2], "volumeElements": [)" + repeat("0", 130) +
             "]}}]}",
         "Device \"d\" output: \"volumeElements\" lists more than 129 volume elements"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(worldError(text), message);
    // The most a world may hold still loads.
    EXPECT_EQ(host::World::fromJson(devices(16, repeat("64", 2)) + "}").devices.size(), 16u);
    // 64 devices, the device cap, each with 32 one-channel streams, the stream cap, also total
    // 2048 channels.
    EXPECT_EQ(host::World::fromJson(devices(64, repeat("1", 32)) + "}").devices.size(), 64u);
}

// What a world's devices carry, channels times rate, is held to what real hardware carries: one
// direction of a device no more than 128 channels at 96 kHz, the whole world no more than 2048
// channels at 48 kHz. Each limit is met in full and then passed by the least step.
TEST(World, RefusesDevicesThatCarryMoreThanRealHardware) {
    // Leaves out a direction whose stream list is empty; std::to_string writes the rate with six
    // decimals, which is still a JSON number.
    const auto device = [](const std::string& uid, double rate, const std::string& input,
                           const std::string& output = "") {
        std::string d = R"({"uid": ")" + uid + R"(", "sampleRate": )" + std::to_string(rate);
        if (!input.empty())
            d += R"(, "input": {"streams": [)" + input + "]}";
        if (!output.empty())
            d += R"(, "output": {"streams": [)" + output + "]}";
        return d + "}";
    };
    const auto world = [](const std::vector<std::string>& devices) {
        std::string list;
        for (const auto& d : devices)
            list += (list.empty() ? "" : ",") + d;
        return R"({"devices": [)" + list + "]}";
    };
    // Eight devices of 128 channels at 96 kHz in one direction: a world's whole allowance.
    std::vector<std::string> full;
    for (int i = 0; i < 8; ++i)
        full.push_back(device("d" + std::to_string(i), 96000, i % 2 ? "" : "64, 64", i % 2 ? "64, 64" : ""));
    std::vector<std::string> past = full;
    // One channel at 1000 Hz adds 1000 samples a second, giving 98,305,000, one step past the cap.
    past.push_back(device("one", 1000, "1"));
    // Per direction the cap is 128 × 96000 = 12,288,000. At 96001 Hz, 128 channels give 12,288,128
    // and are refused, while 64 at 192 kHz and 16 at 768 kHz equal the cap and load. Directions
    // are capped apart, so 128 channels each way at 96 kHz load.
    const std::pair<std::string, std::string> cases[] = {
        {world({device("a", 96000, "64, 64", "64, 64")}), ""},
        {world({device("a", 96001, "64, 64")}),
         "Device \"a\": its input has 128 channels at 96001 Hz, 12288128 samples a second; a device "
         "has at most 12288000 in each direction (128 channels at 96 kHz)"},
        {world({device("a", 192000, "64")}), ""},
        {world({device("a", 768000, "16")}), ""},
        // The 182-byte world that asked for a 2 GB capture ring.
        {world({device("a", 768000, "", "17")}),
         "Device \"a\": its output has 17 channels at 768000 Hz, 13056000 samples a second; a device "
         "has at most 12288000 in each direction (128 channels at 96 kHz)"},
        {world({device("a", 768000, "64")}),
         "Device \"a\": its input has 64 channels at 768000 Hz, 49152000 samples a second; a device "
         "has at most 12288000 in each direction (128 channels at 96 kHz)"},
        {world(full), ""},
        {world(past), "The world file: its devices carry 98305000 samples a second; a world carries at "
                      "most 98304000 (2048 channels at 48 kHz)"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(worldError(text), message) << text;
}

TEST(World, AFileThatCannotBeReadIsNamedInTheError) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("tolvi-world-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::pair<std::string, const char*> cases[] = {
        {folder.string(), "it is a folder"},
        {"/dev/zero", "it is not a regular file"},
        {(folder / "missing.json").string(), "No such file or directory"},
    };
    for (const auto& [path, reason] : cases) {
        try {
            host::World::load(path);
            ADD_FAILURE() << path;
        } catch (const host::WorldError& e) {
            // The message names the path and then the reason; for a missing file the reason is the
            // system's own text.
            EXPECT_EQ(std::string(e.what()), "Could not open the world file " + path + ": " + reason);
        }
    }
    // Removes the temporary folder once every case has run.
    std::filesystem::remove_all(folder);
}

TEST(World, ReadsADeviceFromJson) {
    const auto w =
        host::World::fromJson(R"({"defaultOutput":"x","devices":[{"uid":"x","name":"X","transport":"hdmi",
        "sampleRate":96000,"driftPpm":-5,"bufferFrames":128,
        "input":{"streams":[2,2],"signal":{"type":"noise","amplitude":0.1,"seed":3}},
        "output":{"streams":[8],"volumeElements":[0]}}]})");
    ASSERT_EQ(w.devices.size(), 1u);
    const auto& d = w.devices[0];
    // The transport text is stored as the four-character code of the same letters.
    EXPECT_EQ(d.transport, UInt32{'hdmi'});
    // Streams keep their per-stream channel counts rather than a total.
    EXPECT_EQ(d.inputStreams, (std::vector<UInt32>{2, 2}));
    EXPECT_EQ(d.outputStreams, (std::vector<UInt32>{8}));
    EXPECT_EQ(d.input.kind, host::SignalConfig::Kind::Noise);
    EXPECT_EQ(d.bufferFrames, 128u);
    EXPECT_EQ(w.defaultOutput, "x");
}
