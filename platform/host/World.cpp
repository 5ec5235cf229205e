#include "World.h"

#include "WorldApps.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>

namespace host {
namespace {

using nlohmann::json;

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
    if (j.is_number_unsigned())
        return j.get<UInt32>();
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
    for (const auto& s : direction.value("streams", json::array())) {
        const int channels = s.get<int>();
        if (channels <= 0 || channels > 64)
            throw WorldError("Device \"" + device + "\": a stream needs 1 to 64 channels");
        out.push_back(static_cast<UInt32>(channels));
    }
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
    s.seed = j.value("seed", s.seed);
    return s;
}

DeviceConfig device(const json& j) {
    DeviceConfig d;
    d.uid = j.at("uid").get<std::string>();
    d.name = j.value("name", d.uid);
    d.manufacturer = j.value("manufacturer", "");
    d.transport = j.contains("transport") ? transportCode(j["transport"], d.uid) : UInt32{'bltn'};
    d.sampleRate = j.value("sampleRate", d.sampleRate);
    d.driftPpm = j.value("driftPpm", d.driftPpm);
    d.bufferFrames = j.value("bufferFrames", d.bufferFrames);
    d.plugged = j.value("plugged", true);
    const json input = j.value("input", json());
    const json output = j.value("output", json());
    d.inputStreams = streams(input, d.uid);
    d.outputStreams = streams(output, d.uid);
    if (!input.is_null())
        d.input = signal(input.value("signal", json()), d.uid);
    if (!output.is_null()) {
        d.recordPath = output.value("record", "");
        d.volumeElements = output.value("volumeElements", std::vector<UInt32>{});
    }
    if (d.uid.empty())
        throw WorldError("A device has an empty \"uid\"");
    if (!(d.sampleRate >= 1000 && d.sampleRate <= 768000))
        throw WorldError("Device \"" + d.uid + "\": sampleRate must be between 1000 and 768000");
    if (d.bufferFrames < 16 || d.bufferFrames > 8192)
        throw WorldError("Device \"" + d.uid + "\": bufferFrames must be between 16 and 8192");
    if (!(d.driftPpm > -10000 && d.driftPpm < 10000))
        throw WorldError("Device \"" + d.uid + "\": driftPpm must be between -10000 and 10000");
    if (d.inputStreams.empty() && d.outputStreams.empty())
        throw WorldError("Device \"" + d.uid + "\" has neither input nor output streams");
    return d;
}

} // namespace

World World::fromJson(const std::string& text) {
    World w;
    try {
        const json j = json::parse(text);
        for (const auto& d : j.at("devices"))
            w.devices.push_back(device(d));
        w.defaultInput = j.value("defaultInput", "");
        w.defaultOutput = j.value("defaultOutput", "");
        w.apps = readApps(j.value("apps", json::array()), signal);
        w.permissions = readPermissions(j.value("permissions", json()));
        w.osVersion = readOSVersion(j.value("osVersion", json()));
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
    std::ifstream in(path);
    if (!in)
        throw WorldError("Could not open the world file " + path);
    std::stringstream text;
    text << in.rdbuf();
    return fromJson(text.str());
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
