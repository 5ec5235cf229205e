#include "MakeDevice.h"

#include "LoopbackHandler.h"

namespace tolvi_bridge {

namespace {

aspl::DeviceParameters deviceParameters(const std::string& uid, const std::string& name,
                                        bool canBeDefaultForSystemSounds) {
    aspl::DeviceParameters params;
    params.Name = name;
    params.Manufacturer = manufacturer;
    params.DeviceUID = uid;
    params.ModelUID = modelUID;
    params.SerialNumber = "";
    params.FirmwareVersion = "";
    params.IconURL = "";
    params.ConfigurationApplicationBundleID = "";
    params.CanBeDefault = true;
    params.CanBeDefaultForSystemSounds = canBeDefaultForSystemSounds;
    params.SampleRate = sampleRate;
    params.ChannelCount = channelCount;
    params.Latency = 0;
    params.SafetyOffset = 0;
    // 0: the kit uses the sample rate, one zero time stamp per second.
    params.ZeroTimeStampPeriod = 0;
    params.ClockIsStable = true;
    params.ClockAlgorithm = kAudioDeviceClockAlgorithmSimpleIIR;
    params.ClockDomain = 0;
    // The server sums every client's output into one buffer; the loopback stores that one mix.
    params.EnableMixing = true;
    params.EnableRealtimeTracing = false;
    return params;
}

aspl::StreamParameters streamParameters(aspl::Direction direction) {
    aspl::StreamParameters params;
    params.Direction = direction;
    params.StartingChannel = 1;
    params.Latency = 0;
    params.Format = AudioStreamBasicDescription{static_cast<Float64>(sampleRate),
                                                kAudioFormatLinearPCM,
                                                kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
                                                LoopbackHandler::bytesPerFrame,
                                                1,
                                                LoopbackHandler::bytesPerFrame,
                                                channelCount,
                                                32,
                                                0};
    return params;
}

} // namespace

std::shared_ptr<NamedDevice> makeDevice(std::shared_ptr<aspl::Context> context, const std::string& uid,
                                        const std::string& name, bool canBeDefaultForSystemSounds) {
    auto device = std::make_shared<NamedDevice>(std::move(context),
                                                deviceParameters(uid, name, canBeDefaultForSystemSounds));
    // The controls sit on the output stream, so the kit's process-mix applies volume and mute to the
    // mix before the loopback stores it.
    device->AddStreamWithControlsAsync(streamParameters(aspl::Direction::Output));
    device->AddStreamAsync(streamParameters(aspl::Direction::Input));
    auto loopback = std::make_shared<LoopbackHandler>();
    device->SetControlHandler(loopback);
    device->SetIOHandler(loopback);
    return device;
}

} // namespace tolvi_bridge
