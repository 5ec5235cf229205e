/*
 * Turns a world file's JSON into a World, checking every field as it reads. fromJson parses with a
 * nesting limit, reads each device through device(), then checks totals across devices. It reads
 * apps, permissions and the OS version through the WorldApps readers, and checks UIDs last. Each
 * problem is thrown as a WorldError whose message names its place, such as "Device \"x\"", so the
 * user can find it. builtIn builds a fixed world in code instead, and rootProblem checks a root
 * folder before it is used.
 */
#include "World.h"

#include "WorldApps.h"
#include "WorldFields.h"

#include <AudioToolbox/UnitServer.h>
#include <files/RegularFile.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <set>
#include <sstream>

namespace host {
namespace {

// Ties the per-direction limit that streams() enforces to what the unit server can open, so
// raising maxChannels past it stops the build.
static_assert(World::maxChannels <= audiotoolbox::maxUnitChannels,
              "every channel of a device that a world may describe can be opened");

using nlohmann::json;

// Far deeper than any world needs.
constexpr int kMaxNesting = 32;
// A larger file is not read: no world comes near it.
constexpr std::uintmax_t kMaxWorldFileSize = std::uintmax_t{16} << 20;

// An optional whole-number field: the fallback when the key is absent, else the value
// range-checked by WorldFields::wholeNumber, which throws `message` when it is out of range.
template <typename T>
T wholeNumber(const WorldFields& f, const char* key, T fallback, int64_t low, int64_t high,
              const std::string& message) {
    return f.has(key) ? static_cast<T>(WorldFields::wholeNumber(f.at(key), low, high, message)) : fallback;
}

// Packs the characters big-end first, with the first character in the highest byte. It is called
// only with four characters, so the value fills 32 bits exactly.
UInt32 fourCC(const std::string& code) {
    UInt32 v = 0;
    for (char c : code)
        v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

// The transport may be a known name, a four-character code or a raw number. Names win over codes,
// so "blue" would be packed as a code while "bluetooth" maps through the table.
UInt32 transportCode(const WorldFields& f) {
    static const std::pair<const char*, UInt32> names[] = {
        {"builtin", 'bltn'}, {"usb", 'usb '},         {"bluetooth", 'blue'},   {"bluetoothle", 'blea'},
        {"hdmi", 'hdmi'},    {"displayport", 'dprt'}, {"thunderbolt", 'thun'}, {"firewire", '1394'},
        {"pci", 'pci '},     {"virtual", 'virt'},     {"aggregate", 'grup'},   {"airplay", 'airp'},
    };
    // An absent transport counts as built-in.
    if (!f.has("transport"))
        return 'bltn';
    // A number is taken as the code itself, anywhere in the 32-bit range.
    if (f.at("transport").is_number())
        return static_cast<UInt32>(WorldFields::wholeNumber(
            f.at("transport"), 0, UINT32_MAX,
            f.where() + ": a numeric transport must be a whole number from 0 to 4294967295"));
    const std::string text = f.text("transport", "");
    for (const auto& [name, code] : names)
        if (text == name)
            return code;
    // Any other four-character text becomes a code, for example "usb " or a code the table does
    // not name.
    if (text.size() == 4)
        return fourCC(text);
    // fail always throws, so control never reaches the end of the function without a return.
    f.fail("unknown transport \"" + text + "\" (use a name such as \"usb\" or a four-character code)");
}

// The streams of one direction ("input" or "output"); none without that direction.
std::vector<UInt32> streams(const WorldFields& device, const char* direction) {
    // Each stream adds its channel count. At 32 streams of at most 64 channels the sum stays at or
    // under 2048, so the UInt32 total cannot overflow before the check below.
    std::vector<UInt32> out;
    if (!device.has(direction))
        return out;
    const WorldFields f(device.at(direction), device.where() + " " + direction);
    UInt32 channels = 0;
    for (const auto& s : f.list("streams", World::maxStreams, "streams")) {
        out.push_back(static_cast<UInt32>(WorldFields::wholeNumber(
            s, 1, 64, device.where() + ": a stream needs 1 to 64 channels (a whole number)")));
        channels += out.back();
    }
    // The limit is on the sum of all streams in one direction. Two streams of 64 pass, and a third
    // stream of 1 fails.
    if (channels > World::maxChannels)
        device.fail(std::string("its ") + direction + " has " + std::to_string(channels) +
                    " channels; a device has at most " + std::to_string(World::maxChannels) +
                    " in each direction");
    return out;
}

// A count of samples or hertz for the user: whole when it is, else with as many decimals as it takes.
std::string figure(double value) {
    // Fifteen significant digits without fixed notation print 44100 as "44100", 44100.5 as
    // "44100.5" and 128 × 96000 as "12288000".
    std::ostringstream out;
    out << std::setprecision(15) << value;
    return out.str();
}

UInt32 channelsOf(const std::vector<UInt32>& streams) {
    UInt32 channels = 0;
    for (UInt32 c : streams)
        channels += c;
    return channels;
}

// The samples a second that one direction of a device carries, held to what real hardware carries.
void checkLoad(const WorldFields& device, const char* direction, UInt32 channels, double rate) {
    // For example, 128 channels at 96000 Hz gives exactly 12288000 and passes, because only a load
    // above the limit fails. 128 channels at 192000 Hz gives 24576000 and is refused.
    const double load = channels * rate;
    if (load > World::maxDeviceLoad)
        device.fail(std::string("its ") + direction + " has " + std::to_string(channels) + " channels at " +
                    figure(rate) + " Hz, " + figure(std::ceil(load)) +
                    " samples a second; a device has at most " + figure(World::maxDeviceLoad) +
                    " in each direction (128 channels at 96 kHz)");
}

// A null `j` means the field was absent, and the default SignalConfig is returned unchanged.
SignalConfig signal(const json& j, const std::string& owner) {
    SignalConfig s;
    if (j.is_null())
        return s;
    const WorldFields f(j, owner + " signal");
    const std::string type = f.text("type", "silence");
    if (type == "silence") {
        s.kind = SignalConfig::Kind::Silence;
    } else if (type == "sine") {
        s.kind = SignalConfig::Kind::Sine;
    } else if (type == "noise") {
        s.kind = SignalConfig::Kind::Noise;
    } else if (type == "file") {
        s.kind = SignalConfig::Kind::File;
        s.path = f.text("path", "");
        if (s.path.empty())
            f.fail("a file signal needs a \"path\"");
    } else {
        // An unknown type is reported under the owner's name rather than through f.fail, so the
        // message has no " signal" after the owner.
        throw WorldError(owner + ": unknown signal type \"" + type + "\"");
    }
    // These are read whatever the kind, so a silence or file signal still accepts frequency,
    // spacing, amplitude and seed. Each keeps its default when absent.
    s.frequency = f.number("frequency", s.frequency);
    s.channelSpacing = f.number("channelSpacing", s.channelSpacing);
    s.amplitude = f.number("amplitude", s.amplitude);
    s.seed = wholeNumber(f, "seed", s.seed, 0, UINT32_MAX,
                         owner + ": seed must be a whole number from 0 to 4294967295");
    return s;
}

// An absent key yields 0. A present value must be a number within [low, high], or `message` is
// thrown.
double seconds(const WorldFields& f, const char* key, double low, double high, const std::string& message) {
    if (!f.has(key))
        return 0;
    if (!f.at(key).is_number())
        throw WorldError(message);
    const double value = f.at(key).get<double>();
    // The negated test also refuses any value that compares false both ways.
    if (!(value >= low && value <= high))
        throw WorldError(message);
    return value;
}

// Exactly one of late, skip, jump or bufferFrames chooses the fault's kind and sets its value. The
// fault starts at "at" seconds and may repeat.
CycleFaultConfig cycleFault(const json& j, const std::string& device) {
    const std::string prefix = device + ": a cycle fault ";
    if (!j.is_object())
        throw WorldError(prefix + "must be an object");
    const WorldFields f(j, device + " cycle fault");
    CycleFaultConfig c;
    c.at = seconds(f, "at", 0, 1e9, prefix + "needs \"at\" in seconds, 0 or more");
    c.every = seconds(f, "every", 0, 1e9, prefix + "repeats \"every\" 0.01 seconds or more");
    // "every" of 0 passes and leaves the fault unrepeated as far as this reader goes. 0.005 passes
    // the range check above, but this test refuses it.
    if (c.every > 0 && c.every < 0.01)
        throw WorldError(prefix + "repeats \"every\" 0.01 seconds or more");
    // Each key present overwrites kind and value and bumps the count. {"at": 2, "skip": 3} yields
    // Skip with value 3, while {"late": 0.5, "skip": 2} counts 2 and is refused below.
    int kinds = 0;
    if (f.has("late")) {
        c.kind = CycleFaultConfig::Kind::Late;
        c.value = seconds(f, "late", 0, 10, prefix + "is \"late\" by 0 to 10 seconds");
        ++kinds;
    }
    if (f.has("skip")) {
        c.kind = CycleFaultConfig::Kind::Skip;
        c.value = static_cast<double>(WorldFields::wholeNumber(
            f.at("skip"), 1, 1000, prefix + "skips 1 to 1000 cycles (a whole number)"));
        ++kinds;
    }
    if (f.has("jump")) {
        c.kind = CycleFaultConfig::Kind::Jump;
        c.value = static_cast<double>(WorldFields::wholeNumber(f.at("jump"), INT32_MIN, INT32_MAX,
                                                               prefix + "jumps by a whole number of frames"));
        ++kinds;
    }
    if (f.has("bufferFrames")) {
        c.kind = CycleFaultConfig::Kind::BufferFrames;
        c.value = static_cast<double>(WorldFields::wholeNumber(
            f.at("bufferFrames"), 16, 8192, prefix + "sets bufferFrames to a whole number from 16 to 8192"));
        ++kinds;
    }
    if (kinds != 1)
        throw WorldError(prefix + "needs exactly one of \"late\", \"skip\", \"jump\" and \"bufferFrames\"");
    return c;
}

DeviceConfig device(const json& j, std::size_t index) {
    DeviceConfig d;
    // The UID is read before the device can be named by it, so this reader labels errors by
    // 1-based position. Its constructor already refuses a device that is not an object.
    d.uid = WorldFields(j, "Device " + std::to_string(index + 1)).text("uid", "");
    if (d.uid.empty())
        throw WorldError("Device " + std::to_string(index + 1) + " needs a \"uid\"");
    // From here on, every error names the device by its UID.
    const WorldFields f(j, "Device \"" + d.uid + "\"");
    d.name = f.text("name", d.uid);
    d.manufacturer = f.text("manufacturer", "");
    d.transport = transportCode(f);
    d.sampleRate = f.number("sampleRate", d.sampleRate);
    d.driftPpm = f.number("driftPpm", d.driftPpm);
    d.bufferFrames = wholeNumber(f, "bufferFrames", d.bufferFrames, 16, 8192,
                                 f.where() + ": bufferFrames must be a whole number from 16 to 8192");
    d.plugged = f.flag("plugged", true);
    for (const auto& c : f.list("cycleFaults", World::maxCycleFaults, "cycle faults"))
        d.cycleFaults.push_back(cycleFault(c, f.where()));
    d.inputStreams = streams(f, "input");
    d.outputStreams = streams(f, "output");
    // streams() has already required "input" to be an object. An absent "signal" key reaches
    // signal() as null and gives the default signal.
    if (f.has("input"))
        d.input = signal(WorldFields(f.at("input"), f.where() + " input").at("signal"), f.where());
    if (f.has("output")) {
        const WorldFields output(f.at("output"), f.where() + " output");
        d.recordPath = output.text("record", "");
        // Up to maxChannels + 1 entries are allowed, which is 129, each any 32-bit value.
        for (const auto& element : output.list("volumeElements", World::maxChannels + 1, "volume elements"))
            d.volumeElements.push_back(static_cast<UInt32>(WorldFields::wholeNumber(
                element, 0, UINT32_MAX,
                f.where() + ": volumeElements must be whole numbers from 0 to 4294967295")));
    }
    // The rate is checked after it is read but before checkLoad multiplies by it, so the load
    // message never shows an out-of-range rate.
    if (!(d.sampleRate >= 1000 && d.sampleRate <= 768000))
        f.fail("sampleRate must be between 1000 and 768000");
    if (!(d.driftPpm > -10000 && d.driftPpm < 10000))
        f.fail("driftPpm must be between -10000 and 10000");
    if (d.inputStreams.empty() && d.outputStreams.empty())
        throw WorldError(f.where() + " has neither input nor output streams");
    // Each direction is checked on its own. A device with 128 channels in and 128 out at 96 kHz
    // passes both checks.
    checkLoad(f, "input", channelsOf(d.inputStreams), d.sampleRate);
    checkLoad(f, "output", channelsOf(d.outputStreams), d.sampleRate);
    return d;
}

// Read from raw JSON instead of WorldFields, so a missing object or key gets the one combined
// message. Both fields must lie in 1..1000000, which keeps denom from being zero.
mach_timebase_info_data_t timebase(const json& j) {
    const std::string message = "hostTimebase needs \"numer\" and \"denom\", whole numbers from 1 to 1000000";
    if (!j.is_object() || !j.contains("numer") || !j.contains("denom"))
        throw WorldError(message);
    return {static_cast<uint32_t>(WorldFields::wholeNumber(j["numer"], 1, 1'000'000, message)),
            static_cast<uint32_t>(WorldFields::wholeNumber(j["denom"], 1, 1'000'000, message))};
}

} // namespace

// Per-device limits come from device(). The world-wide totals follow the loop, and duplicate UIDs
// are checked last, so an error in a later section is reported before a duplicate UID.
World World::fromJson(const std::string& text) {
    World w;
    const json j = WorldFields::parse(text, kMaxNesting);
    const WorldFields f(j, "The world file");
    if (!f.has("devices"))
        f.fail("it needs a \"devices\" list");
    const json& devices = f.list("devices", maxDevices, "devices");
    UInt32 channels = 0;
    double load = 0;
    // Each device counts both directions at its own rate. The built-in world would give 22
    // channels and 48000 + 96000 + 132300 + 768000 = 1044300 samples a second.
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceConfig& d = w.devices.emplace_back(device(devices[i], i));
        const UInt32 both = channelsOf(d.inputStreams) + channelsOf(d.outputStreams);
        channels += both;
        load += both * d.sampleRate;
    }
    if (channels > maxWorldChannels)
        f.fail("its devices have " + std::to_string(channels) + " channels; a world has at most " +
               std::to_string(maxWorldChannels));
    // At most 64 devices of 256 channels each keeps `channels` well inside UInt32, and the load is
    // summed as a double.
    if (load > maxWorldLoad)
        f.fail("its devices carry " + figure(std::ceil(load)) +
               " samples a second; a world carries at most " + figure(maxWorldLoad) +
               " (2048 channels at 48 kHz)");
    w.defaultInput = f.text("defaultInput", "");
    w.defaultOutput = f.text("defaultOutput", "");
    // The file-local signal() is passed as the SignalReader, so app play signals follow the same
    // rules and messages as device inputs.
    w.apps = readApps(f.list("apps", maxApps, "apps"), signal);
    // at() returns null for an absent key, which each reader turns into its defaults.
    w.permissions = readPermissions(f.at("permissions"));
    w.osVersion = readOSVersion(f.at("osVersion"));
    if (f.has("hostTimebase"))
        w.hostTimebase = timebase(f.at("hostTimebase"));
    // Only the first repeated UID is reported. defaultInput and defaultOutput are not matched
    // against these UIDs here.
    std::set<std::string> uids;
    for (const auto& d : w.devices)
        if (!uids.insert(d.uid).second)
            throw WorldError("Two devices have the UID \"" + d.uid + "\"");
    return w;
}

// The file is read with a 16 MiB cap, and any status other than a full read becomes a WorldError
// carrying the reader's reason.
World World::load(const std::string& path) {
    const files::RegularFile::Contents file = files::RegularFile::read(path, kMaxWorldFileSize);
    if (file.status != files::RegularFile::Status::read)
        throw WorldError("Could not open the world file " + path + ": " + file.reason);
    return fromJson(file.bytes);
}

// Returns an empty string when `root` is a folder, else a sentence for the user.
std::string World::rootProblem(const std::filesystem::path& root) {
    std::error_code ec;
    const auto status = std::filesystem::status(root, ec);
    // The error_code form of status also sets `ec` for a missing path, so this test comes first to
    // give a missing folder its own message.
    if (status.type() == std::filesystem::file_type::not_found)
        return "The root folder " + root.string() + " does not exist.";
    if (ec)
        return "The root folder " + root.string() + " cannot be read: " + ec.message() + ".";
    if (status.type() != std::filesystem::file_type::directory)
        return "The root " + root.string() + " is not a folder.";
    return {};
}

// Built directly, without the checks of fromJson, though every value lies within them. Fields not
// set here, such as root, permissions, osVersion and hostTimebase, keep their declared defaults.
World World::builtIn() {
    World w;
    DeviceConfig mic;
    mic.uid = "BuiltInMicrophoneDevice";
    mic.name = "MacBook Pro Microphone";
    mic.manufacturer = "Apple Inc.";
    mic.transport = 'bltn';
    mic.sampleRate = 48000;
    mic.inputStreams = {1};
    mic.input = {SignalConfig::Kind::Noise, 0, 0, 0.05, 7, {}};
    w.devices.push_back(mic);

    DeviceConfig speakers;
    speakers.uid = "BuiltInSpeakerDevice";
    speakers.name = "MacBook Pro Speakers";
    speakers.manufacturer = "Apple Inc.";
    speakers.transport = 'bltn';
    speakers.sampleRate = 48000;
    speakers.outputStreams = {2};
    speakers.volumeElements = {1, 2};
    w.devices.push_back(speakers);

    DeviceConfig headset;
    headset.uid = "AppleUSBAudioEngine:Tolvi:USB Headset:1100000:1,2";
    headset.name = "USB Headset";
    headset.manufacturer = "Generic";
    headset.transport = 'usb ';
    headset.sampleRate = 44100;
    headset.inputStreams = {1};
    headset.outputStreams = {2};
    headset.volumeElements = {0};
    headset.driftPpm = 35;
    headset.input = {SignalConfig::Kind::Sine, 440, 0, 0.5, 1, {}};
    w.devices.push_back(headset);

    DeviceConfig interface;
    interface.uid = "AppleUSBAudioEngine:Tolvi:Studio 8:2200000:1,2";
    interface.name = "Studio 8 Interface";
    interface.manufacturer = "Studio";
    interface.transport = 'usb ';
    interface.sampleRate = 48000;
    interface.inputStreams = {2, 6};
    interface.outputStreams = {2, 6};
    interface.volumeElements = {0, 1, 2};
    interface.driftPpm = -20;
    interface.bufferFrames = 256;
    interface.input = {SignalConfig::Kind::Sine, 1000, 100, 0.25, 1, {}};
    w.devices.push_back(interface);

    // Both defaults name the headset, the only device with both input and output.
    w.defaultInput = headset.uid;
    w.defaultOutput = headset.uid;
    w.apps = builtInApps();
    return w;
}

} // namespace host
