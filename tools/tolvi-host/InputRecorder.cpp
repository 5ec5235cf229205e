/*
 * Records a device's input into a WAV file. The device is found by UID, and a HAL output unit is
 * opened with input on bus 1 enabled and output on bus 0 disabled. configure then reads the
 * device-side format, asks for the same format non-interleaved, and allocates every buffer before
 * installing the callback and initializing. recordInput pulls each block into per-channel planes,
 * interleaves it into one preallocated array, and publishes the frame count. record waits on the
 * main queue until the array is full, a render fails, or seconds + 5 pass. Then it stops and
 * disposes the unit and writes the frames captured.
 */
#include "InputRecorder.h"

#include "TerminalText.h"

#include <AudioToolbox/AudioToolbox.h>
#include <CoreAudio/CoreAudio.h>
#include <Dispatch/Dispatch.h>
#include <host/Host.h>
#include <host/WavWriter.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tolvihost {
namespace {

// Largest block the unit is told to deliver. Each plane holds this many samples, and each render
// buffer claims maxFrames * 4 bytes.
constexpr UInt32 maxFrames = 8192;

// Everything the input callback touches is allocated before the unit starts.
struct Recording {
    AudioUnit unit = nullptr;
    UInt32 channels = 0;
    // Written only by the callback. The main thread reads it after `frames` says how far it is
    // filled.
    std::vector<std::vector<float>> planes; // one render buffer per channel
    std::vector<float> samples;             // interleaved, the whole recording
    // Aligned room for an AudioBufferList with one buffer per channel.
    std::vector<std::max_align_t> listStorage;
    // Advanced only by the callback. It stays at or below `capacity`.
    std::atomic<std::size_t> frames{0};
    std::size_t capacity = 0;
    // The status of the latest failed render, or noErr.
    std::atomic<OSStatus> failure{noErr};
};

// Runs on the unit's thread for each input block. It allocates nothing, so every buffer must
// already exist.
OSStatus recordInput(void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus,
                     UInt32 frames, AudioBufferList*) {
    auto& r = *static_cast<Recording*>(context);
    auto* list = reinterpret_cast<AudioBufferList*>(r.listStorage.data());
    list->mNumberBuffers = r.channels;
    for (UInt32 c = 0; c < r.channels; ++c)
        list->mBuffers[c] = {1, maxFrames * 4, r.planes[c].data()};
    const OSStatus status = AudioUnitRender(r.unit, flags, time, bus, frames, list);
    if (status != noErr) {
        r.failure.store(status);
        return status;
    }
    const std::size_t at = r.frames.load(std::memory_order_relaxed);
    // Clamps to the space left and drops the rest. With capacity 48000, at 47616 and a 512-frame
    // block, only 384 frames are kept. Later blocks keep none.
    const std::size_t n = std::min<std::size_t>(frames, r.capacity - at);
    for (std::size_t i = 0; i < n; ++i)
        for (UInt32 c = 0; c < r.channels; ++c)
            r.samples[(at + i) * r.channels + c] = r.planes[c][i];
    // The release store pairs with the acquire load in record, so the samples are visible once the
    // count is.
    r.frames.store(at + n, std::memory_order_release);
    return noErr;
}

std::string failed(const std::string& what, OSStatus status) {
    return what + " (Core Audio error " + std::to_string(status) + ")";
}

template <typename T>
OSStatus set(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
             const T& v) {
    return AudioUnitSetProperty(unit, id, scope, element, &v, sizeof v);
}

std::string configure(Recording& r, AudioObjectID device, double seconds,
                      AudioStreamBasicDescription& format) {
    // On the HAL output unit, element 1 is the input bus and element 0 the output bus.
    if (OSStatus s = set<UInt32>(r.unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, 1))
        return failed("Could not enable input", s);
    if (OSStatus s = set<UInt32>(r.unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, 0))
        return failed("Could not disable output", s);
    if (OSStatus s = set(r.unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, device))
        return failed("Could not open the device", s);
    UInt32 size = sizeof format;
    if (OSStatus s = AudioUnitGetProperty(r.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1,
                                          &format, &size))
        return failed("Could not read the device's format", s);
    // The negated test also rejects a NaN rate.
    if (!(format.mSampleRate > 0) || format.mChannelsPerFrame == 0)
        return "The device has no input";
    AudioStreamBasicDescription client = format;
    client.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
    // Non-interleaved, so each channel buffer is 4 bytes per frame. This matches the float planes
    // the callback renders into.
    client.mBytesPerFrame = client.mBytesPerPacket = 4;
    if (OSStatus s = set(r.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, client))
        return failed("Could not set the capture format", s);
    if (OSStatus s =
            set(r.unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, maxFrames))
        return failed("Could not size the capture buffers", s);
    r.channels = format.mChannelsPerFrame;
    r.planes.assign(r.channels, std::vector<float>(maxFrames));
    // Frames to keep: 2.5 s at 44100 Hz gives 110250, and 0.1 s gives 4410.
    r.capacity = static_cast<std::size_t>(std::ceil(seconds * format.mSampleRate));
    r.samples.assign(r.capacity * r.channels, 0.0f);
    r.listStorage.resize(TOLVI_AUDIO_BUFFER_LIST_SIZE(r.channels) / sizeof(std::max_align_t) + 1);
    // The callback keeps a pointer to `r`, so the unit must stop before `r` leaves scope, as
    // record does.
    if (OSStatus s = set(r.unit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 0,
                         AURenderCallbackStruct{&recordInput, &r}))
        return failed("Could not install the capture callback", s);
    // Initialized only after every property and buffer is in place.
    if (OSStatus s = AudioUnitInitialize(r.unit))
        return failed("Could not start the device", s);
    return {};
}

} // namespace

std::string InputRecorder::record(const std::string& uid, double seconds, const std::string& path) {
    auto host = host::Host::current();
    // A missing host or unknown UID both yield 0, which is read as no device.
    const AudioObjectID device = host ? host->objects().deviceID(uid) : 0;
    if (device == 0)
        return "No device has the UID \"" + terminalText(uid) + "\"";
    AudioComponentDescription d{kAudioUnitType_Output, kAudioUnitSubType_HALOutput,
                                kAudioUnitManufacturer_Apple, 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &d);
    if (component == nullptr)
        return "The audio input unit is not available";
    Recording r;
    // A success status with a null unit is also treated as failure, and reports status 0.
    if (OSStatus s = AudioComponentInstanceNew(component, &r.unit); s != noErr || r.unit == nullptr)
        return failed("Could not create the input unit", s);
    AudioStreamBasicDescription format{};
    std::string error = configure(r, device, seconds, format);
    if (error.empty()) {
        if (OSStatus s = AudioOutputUnitStart(r.unit)) {
            error = failed("Could not start recording", s);
        } else {
            // Five extra seconds let the wait end even if the device never delivers enough frames.
            const auto limit = std::chrono::duration<double>(seconds + 5);
            dispatch::runMainQueueUntil(
                [&] {
                    return r.frames.load(std::memory_order_acquire) >= r.capacity ||
                           r.failure.load() != noErr;
                },
                std::chrono::duration_cast<std::chrono::nanoseconds>(limit));
            // Stopped before `failure` and `frames` are read, so the callback no longer changes
            // them.
            AudioOutputUnitStop(r.unit);
            if (r.failure.load() != noErr)
                error = failed("Recording failed", r.failure.load());
        }
    }
    // Disposed on every path once created, errors included, before any error is returned.
    AudioComponentInstanceDispose(r.unit);
    if (!error.empty())
        return error;
    // The WAV rate is the device rate rounded, for example 44100.0 to 44100.
    auto writer = host::WavWriter::create(path, static_cast<uint32_t>(std::lround(format.mSampleRate)),
                                          r.channels, error);
    if (!writer)
        return error;
    // May be fewer than capacity when the wait timed out. Only frames actually captured are
    // written.
    const std::size_t frames = r.frames.load();
    if (!writer->write(r.samples.data(), static_cast<uint32_t>(frames)))
        return "Could not write " + path;
    writer->close();
    return {};
}

} // namespace tolvihost
