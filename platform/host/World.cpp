#include "World.h"

#include "WorldApps.h"

#include <AudioServerPlugIn/RegularFile.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <set>

namespace host {
namespace {

using nlohmann::json;

// Far deeper than any world needs; a deeper file is refused before any part of it is copied, as copying
// a value goes as deep as the value does.
constexpr int kMaxNesting = 32;
// A larger file is not read: no world comes near it.
constexpr std::uintmax_t kMaxWorldFileSize = std::uintmax_t{16} << 20;

json parseWithNestingLimit(const std::string& text) {
    return json::parse(text, [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= kMaxNesting)
            throw WorldError("The world file is not valid: it nests deeper than " +
                             std::to_string(kMaxNesting) + " levels");
        return true;
    });
}

// A whole number from `low` to `high`, or WorldError(`message`): a value cut to fit its field, a
// fraction dropped or a negative number wrapped round would describe another device than the file does.
int64_t wholeNumber(const json& value, int64_t low, int64_t high, const std::string& message) {
    bool fits = false;
    int64_t number = 0;
    if (value.is_number_unsigned()) {
        fits = value.get<uint64_t>() <= static_cast<uint64_t>(high);
        number = fits ? static_cast<int64_t>(value.get<uint64_t>()) : 0;
    } else if (value.is_number_integer()) {
        number = value.get<int64_t>();
        fits = true;
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        fits = d == std::trunc(d) && d >= static_cast<double>(low) && d <= static_cast<double>(high);
        number = fits ? static_cast<int64_t>(d) : 0;
    }
    if (!fits || number < low || number > high)
        throw WorldError(message);
    return number;
}

template <typename T>
T wholeNumber(const json& object, const char* key, T fallback, int64_t low, int64_t high,
              const std::string& message) {
    return object.contains(key) ? static_cast<T>(wholeNumber(object[key], low, high, message)) : fallback;
}

UInt32 fourCC(const std::string& code) {
    UInt32 v = 0;
    for (char c : code)
        v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

UInt32 transportCode(const json& j, const std::string& device) {
    static const std::pair<const char*, UInt32> names[] = {
        {"builtin", 'bltn'}, {"usb", 'usb '},         {"bluetooth", 'blue'},   {"bluetoothle", 'blea'},
        {"hdmi", 'hdmi'},    {"displayport", 'dprt'}, {"thunderbolt", 'thun'}, {"firewire", '1394'},
        {"pci", 'pci '},     {"virtual", 'virt'},     {"aggregate", 'grup'},   {"airplay", 'airp'},
    };
    if (j.is_number())
        return static_cast<UInt32>(wholeNumber(
            j, 0, UINT32_MAX,
            "Device \"" + device + "\": a numeric transport must be a whole number from 0 to 4294967295"));
    const std::string text = j.get<std::string>();
    for (const auto& [name, code] : names)
        if (text == name)
            return code;
    if (text.size() == 4)
        return fourCC(text);
    throw WorldError("Device \"" + device + "\": unknown transport \"" + text +
                     "\" (use a name such as \"usb\" or a four-character code)");
}

std::vector<UInt32> streams(const json& direction, const std::string& device) {
    std::vector<UInt32> out;
    if (direction.is_null())
        return out;
    for (const auto& s : direction.value("streams", json::array()))
        out.push_back(static_cast<UInt32>(wholeNumber(
            s, 1, 64, "Device \"" + device + "\": a stream needs 1 to 64 channels (a whole number)")));
    return out;
}

SignalConfig signal(const json& j, const std::string& device) {
    SignalConfig s;
    if (j.is_null())
        return s;
    const std::string type = j.value("type", "silence");
    if (type == "silence") {
        s.kind = SignalConfig::Kind::Silence;
    } else if (type == "sine") {
        s.kind = SignalConfig::Kind::Sine;
    } else if (type == "noise") {
        s.kind = SignalConfig::Kind::Noise;
    } else if (type == "file") {
        s.kind = SignalConfig::Kind::File;
        s.path = j.at("path").get<std::string>();
    } else {
        throw WorldError("Device \"" + device + "\": unknown signal type \"" + type + "\"");
    }
    s.frequency = j.value("frequency", s.frequency);
    s.channelSpacing = j.value("channelSpacing", s.channelSpacing);
    s.amplitude = j.value("amplitude", s.amplitude);
    s.seed = wholeNumber(j, "seed", s.seed, 0, UINT32_MAX,
                         "\"" + device + "\": seed must be a whole number from 0 to 4294967295");
    return s;
}

double seconds(const json& j, const char* key, double low, double high, const std::string& message) {
    if (!j.contains(key))
        return 0;
    if (!j[key].is_number())
        throw WorldError(message);
    const double value = j[key].get<double>();
    if (!(value >= low && value <= high))
        throw WorldError(message);
    return value;
}

CycleFaultConfig cycleFault(const json& j, const std::string& device) {
    const std::string prefix = "Device \"" + device + "\": a cycle fault ";
    if (!j.is_object())
        throw WorldError(prefix + "must be an object");
    CycleFaultConfig f;
    f.at = seconds(j, "at", 0, 1e9, prefix + "needs \"at\" in seconds, 0 or more");
    f.every = seconds(j, "every", 0, 1e9, prefix + "repeats \"every\" 0.01 seconds or more");
    if (f.every > 0 && f.every < 0.01)
        throw WorldError(prefix + "repeats \"every\" 0.01 seconds or more");
    int kinds = 0;
    if (j.contains("late")) {
        f.kind = CycleFaultConfig::Kind::Late;
        f.value = seconds(j, "late", 0, 10, prefix + "is \"late\" by 0 to 10 seconds");
        ++kinds;
    }
    if (j.contains("skip")) {
        f.kind = CycleFaultConfig::Kind::Skip;
        f.value = static_cast<double>(
            wholeNumber(j["skip"], 1, 1000, prefix + "skips 1 to 1000 cycles (a whole number)"));
        ++kinds;
    }
    if (j.contains("jump")) {
        f.kind = CycleFaultConfig::Kind::Jump;
        f.value = static_cast<double>(
            wholeNumber(j["jump"], INT32_MIN, INT32_MAX, prefix + "jumps by a whole number of frames"));
        ++kinds;
    }
    if (j.contains("bufferFrames")) {
        f.kind = CycleFaultConfig::Kind::BufferFrames;
        f.value = static_cast<double>(wholeNumber(
            j["bufferFrames"], 16, 8192, prefix + "sets bufferFrames to a whole number from 16 to 8192"));
        ++kinds;
    }
    if (kinds != 1)
        throw WorldError(prefix + "needs exactly one of \"late\", \"skip\", \"jump\" and \"bufferFrames\"");
    return f;
}

DeviceConfig device(const json& j) {
    DeviceConfig d;
    d.uid = j.at("uid").get<std::string>();
    d.name = j.value("name", d.uid);
    d.manufacturer = j.value("manufacturer", "");
    d.transport = j.contains("transport") ? transportCode(j["transport"], d.uid) : UInt32{'bltn'};
    d.sampleRate = j.value("sampleRate", d.sampleRate);
    d.driftPpm = j.value("driftPpm", d.driftPpm);
    d.bufferFrames =
        wholeNumber(j, "bufferFrames", d.bufferFrames, 16, 8192,
                    "Device \"" + d.uid + "\": bufferFrames must be a whole number from 16 to 8192");
    d.plugged = j.value("plugged", true);
    for (const auto& f : j.value("cycleFaults", json::array()))
        d.cycleFaults.push_back(cycleFault(f, d.uid));
    const json input = j.value("input", json());
    const json output = j.value("output", json());
    d.inputStreams = streams(input, d.uid);
    d.outputStreams = streams(output, d.uid);
    if (!input.is_null())
        d.input = signal(input.value("signal", json()), d.uid);
    if (!output.is_null()) {
        d.recordPath = output.value("record", "");
        for (const auto& element : output.value("volumeElements", json::array()))
            d.volumeElements.push_back(static_cast<UInt32>(wholeNumber(
                element, 0, UINT32_MAX,
                "Device \"" + d.uid + "\": volumeElements must be whole numbers from 0 to 4294967295")));
    }
    if (d.uid.empty())
        throw WorldError("A device has an empty \"uid\"");
    if (!(d.sampleRate >= 1000 && d.sampleRate <= 768000))
        throw WorldError("Device \"" + d.uid + "\": sampleRate must be between 1000 and 768000");
    if (!(d.driftPpm > -10000 && d.driftPpm < 10000))
        throw WorldError("Device \"" + d.uid + "\": driftPpm must be between -10000 and 10000");
    if (d.inputStreams.empty() && d.outputStreams.empty())
        throw WorldError("Device \"" + d.uid + "\" has neither input nor output streams");
    return d;
}

mach_timebase_info_data_t timebase(const json& j) {
    const std::string message = "hostTimebase needs \"numer\" and \"denom\", whole numbers from 1 to 1000000";
    if (!j.is_object() || !j.contains("numer") || !j.contains("denom"))
        throw WorldError(message);
    return {static_cast<uint32_t>(wholeNumber(j["numer"], 1, 1'000'000, message)),
            static_cast<uint32_t>(wholeNumber(j["denom"], 1, 1'000'000, message))};
}

} // namespace

World World::fromJson(const std::string& text) {
    World w;
    try {
        const json j = parseWithNestingLimit(text);
        for (const auto& d : j.at("devices"))
            w.devices.push_back(device(d));
        w.defaultInput = j.value("defaultInput", "");
        w.defaultOutput = j.value("defaultOutput", "");
        w.apps = readApps(j.value("apps", json::array()), signal);
        w.permissions = readPermissions(j.value("permissions", json()));
        w.osVersion = readOSVersion(j.value("osVersion", json()));
        if (j.contains("hostTimebase"))
            w.hostTimebase = timebase(j["hostTimebase"]);
    } catch (const json::exception& e) {
        throw WorldError(std::string("The world file is not valid: ") + e.what());
    }
    std::set<std::string> uids;
    for (const auto& d : w.devices)
        if (!uids.insert(d.uid).second)
            throw WorldError("Two devices have the UID \"" + d.uid + "\"");
    return w;
}

World World::load(const std::string& path) {
    const pluginhost::RegularFile::Contents file = pluginhost::RegularFile::read(path, kMaxWorldFileSize);
    if (file.status != pluginhost::RegularFile::Status::read)
        throw WorldError("Could not open the world file " + path + ": " + file.reason);
    return fromJson(file.bytes);
}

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

    w.defaultInput = headset.uid;
    w.defaultOutput = headset.uid;
    w.apps = builtInApps();
    return w;
}

} // namespace host
