/*
 * Runs every device the host lists through its own I/O procedure, each with an Exercised record:
 * the procedure plays a 330 Hz tone at amplitude 0.1 into the outputs and keeps the largest input
 * sample. The main thread services the main queue until each whole second from the start, prints
 * each device's input peak and the host's output level, then stops and destroys every procedure.
 * The two threads share only inputPeak: the procedure raises it, and the report reads it and
 * resets it to zero, so each line covers the last second.
 */
#include "DeviceExercise.h"

#include "TerminalText.h"

#include <CoreAudio/CoreAudio.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CoreFoundation.h>
#include <Dispatch/Dispatch.h>
#include <host/Host.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace tolvihost {
namespace {

// One device under exercise; the I/O procedure touches only the atomics and the phase.
struct Exercised {
    AudioObjectID id = 0;
    std::string uid;
    std::string name;
    AudioDeviceIOProcID proc = nullptr;
    // Radians per frame of the tone at the device's nominal rate.
    double phaseStep = 0;
    double phase = 0;
    // Largest absolute input sample since the report last took it.
    std::atomic<float> inputPeak{0};
};

// Reads each input buffer as 32-bit floats (mDataByteSize / 4 samples) to find the block's peak.
// Then writes the same sine value to every channel of each frame of every output buffer.
OSStatus exerciseProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                      const AudioTimeStamp*, AudioBufferList* output, const AudioTimeStamp*, void* data) {
    auto& e = *static_cast<Exercised*>(data);
    float peak = 0;
    for (UInt32 b = 0; b < input->mNumberBuffers; ++b) {
        const auto* s = static_cast<const float*>(input->mBuffers[b].mData);
        for (UInt32 i = 0; i < input->mBuffers[b].mDataByteSize / 4; ++i)
            peak = std::max(peak, std::fabs(s[i]));
    }
    float seen = e.inputPeak.load(std::memory_order_relaxed);
    // Only raises the stored peak: on a failed exchange `seen` is reloaded, and the loop ends once
    // the stored value is at least `peak`. A reset to zero by the report between load and exchange
    // is then overwritten by this block's peak.
    while (peak > seen && !e.inputPeak.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }
    double phase = e.phase;
    for (UInt32 b = 0; b < output->mNumberBuffers; ++b) {
        auto* s = static_cast<float*>(output->mBuffers[b].mData);
        const UInt32 channels = output->mBuffers[b].mNumberChannels;
        const UInt32 frames = output->mBuffers[b].mDataByteSize / (4 * channels);
        // Every output buffer restarts from the saved phase, so all buffers carry the same samples
        // this cycle. The phase kept is where the last buffer ended.
        phase = e.phase;
        for (UInt32 i = 0; i < frames; ++i) {
            const float v = static_cast<float>(0.1 * std::sin(phase));
            for (UInt32 c = 0; c < channels; ++c)
                s[i * channels + c] = v;
            // Wrapping at 2π keeps the phase small, so its precision does not drop as a long run
            // goes on.
            phase = std::fmod(phase + e.phaseStep, 2 * std::numbers::pi);
        }
    }
    e.phase = phase;
    return noErr;
}

// Falls back to "device-<id>" when the property cannot be read, is null, or cannot be converted.
std::string stringOf(AudioObjectID id, AudioObjectPropertySelector selector) {
    const AudioObjectPropertyAddress a{selector, kAudioObjectPropertyScopeGlobal,
                                       kAudioObjectPropertyElementMain};
    CFStringRef value = nullptr;
    UInt32 size = sizeof value;
    if (AudioObjectGetPropertyData(id, &a, 0, nullptr, &size, &value) != noErr || value == nullptr)
        return "device-" + std::to_string(id);
    // Whole, as the host knows the device by it: a NUL inside is part of a UID.
    const cf::Ref<CFStringRef> owned(value);
    return cf::toString(owned.get()).value_or("device-" + std::to_string(id));
}

} // namespace

bool DeviceExercise::run(std::ostream& out, double seconds) {
    auto host = host::Host::current();
    if (!host)
        return false;
    std::vector<std::unique_ptr<Exercised>> devices;
    for (AudioObjectID id : host->objects().deviceIDs()) {
        auto e = std::make_unique<Exercised>();
        e->id = id;
        const auto io = host->objects().ioDevice(id);
        e->uid = stringOf(id, kAudioDevicePropertyDeviceUID);
        e->name = stringOf(id, kAudioObjectPropertyName);
        // With no I/O device, 48000 Hz is assumed. At 44100 Hz the step is 2π·330/44100 ≈ 0.0470
        // rad.
        e->phaseStep = 2 * std::numbers::pi * 330.0 / (io ? io->nominalRate() : 48000.0);
        // The procedure keeps a raw pointer to the record. The unique_ptr keeps that record at one
        // address while the vector grows.
        if (AudioDeviceCreateIOProcID(id, &exerciseProc, e.get(), &e->proc) != noErr ||
            AudioDeviceStart(id, e->proc) != noErr) {
            out << "Could not start device " << id << "\n";
            return false;
        }
        devices.push_back(std::move(e));
    }
    out << "\nRunning " << devices.size() << " devices for " << seconds
        << " s (a 330 Hz tone at -20 dBFS plays into every output)\n";
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    // Each pass waits until the next whole second after the start, or until the end if that comes
    // first. With seconds = 2.5 it prints at about 1, 2 and 2.5 s.
    for (int second = 1; std::chrono::steady_clock::now() < end; ++second) {
        const std::chrono::steady_clock::time_point next =
            std::min(end, start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::seconds(second)));
        dispatch::runMainQueueUntil([next] { return std::chrono::steady_clock::now() >= next; },
                                    next - std::chrono::steady_clock::now());
        out << "\n  t = " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
            << " s\n";
        for (auto& e : devices) {
            char line[160];
            // Reading and zeroing in one step keeps a peak that arrives between read and reset
            // from being lost.
            const float in = e->inputPeak.exchange(0);
            const std::string name = terminalText(e->name);
            // Pads the escaped name to 24 bytes. Longer names get no padding.
            out << "    [" << e->id << "] " << name
                << std::string(name.size() < 24 ? 24 - name.size() : 0, ' ');
            std::snprintf(line, sizeof line, " input peak %.3f", in);
            out << line;
            auto io = host->objects().ioDevice(e->id);
            // Output peaks appear only when the host reports a level for this UID and the device
            // has output channels.
            if (auto level = host->hardware().outputLevel(e->uid);
                level && io && io->layout().channels(false) > 0) {
                out << "   output peak";
                for (float p : level->peak) {
                    std::snprintf(line, sizeof line, " %.3f", p);
                    out << line;
                }
            }
            out << "\n";
        }
    }
    // Procedures are stopped before `devices` frees the records they point to.
    for (auto& e : devices) {
        AudioDeviceStop(e->id, e->proc);
        AudioDeviceDestroyIOProcID(e->id, e->proc);
    }
    return true;
}

} // namespace tolvihost
