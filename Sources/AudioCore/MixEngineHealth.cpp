// Attaching inputs and playbacks to the engine's records, the device operations that open them, and
// the health pass that the mixer thread runs about twice a second: it tears down whatever died or
// changed rate and reopens whatever can be opened again. Nothing here reports to the user; the pass
// drops every error and tries again on its next run. The engine lock is held throughout.
#include "MixEngine.h"

#include "AudioDevices.h"
#include "CaptureError.h"
#include "InputCapture.h"
#include "MixEngineRecords.h"
#include "OutputPlayback.h"
#include "Uptime.h"

#include <CoreAudio/AudioHardware.h>

#include <cmath>

namespace audiocore {

namespace {

// The device playback of an output, seen through the engine's playback seam.
class DevicePlayback final : public MixPlayback {
public:
    explicit DevicePlayback(std::unique_ptr<OutputPlayback> playback)
        : playback_(std::move(playback)) {}
    ~DevicePlayback() override { playback_->close(); }

    double sampleRate() const override { return playback_->sampleRate(); }
    int channels() const override { return playback_->channels(); }
    int write(const float* samples, int frames) override { return playback_->write(samples, frames); }
    PlaybackRoom room() override { return playback_->room(); }
    int commit(int frames) override { return playback_->commit(frames); }
    uint64_t queuedFrames() const override {
        return static_cast<uint64_t>(std::max<int64_t>(0, playback_->queuedFrames()));
    }
    uint64_t underruns() const override { return playback_->underruns(); }
    void close() override { playback_->close(); }
    OutputPlayback* devicePlayback() override { return playback_.get(); }

private:
    std::unique_ptr<OutputPlayback> playback_;
};

template <typename Value>
bool readDeviceProperty(AudioObjectID device, AudioObjectPropertySelector selector, Value& value) {
    const AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    UInt32 size = sizeof(Value);
    return AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, &value) == 0 &&
           size == sizeof(Value);
}

// A device is still usable when it says it is alive and still runs at the rate it was opened with.
bool deviceStillServes(AudioObjectID device, double openedRate) {
    UInt32 alive = 0;
    const bool aliveRead = readDeviceProperty(device, kAudioDevicePropertyDeviceIsAlive, alive);
    Float64 rate = 0.0;
    if (!readDeviceProperty(device, kAudioDevicePropertyNominalSampleRate, rate)) {
        rate = 0.0;
    }
    return aliveRead && alive != 0 && rate == openedRate;
}

} // namespace

// --- Device operations ---

Uuid MixEngine::addSource(const AudioInputDevice& device) {
    return addDeviceSource(device, Opening::required);
}

Uuid MixEngine::restoreSource(const AudioInputDevice& device) {
    return addDeviceSource(device, Opening::mayWait);
}

Uuid MixEngine::addOutput(const AudioOutputDevice& device) {
    return addDeviceOutput(device, Opening::required);
}

Uuid MixEngine::restoreOutput(const AudioOutputDevice& device) {
    return addDeviceOutput(device, Opening::mayWait);
}

Uuid MixEngine::addDeviceSource(const AudioInputDevice& device, Opening opening) {
    std::scoped_lock guard(lock_);
    auto source = std::make_shared<Source>();
    source->kind = MixSourceKind::device;
    source->name = device.name;
    source->deviceUID = device.uid;
    if (opening == Opening::required) {
        auto capture = std::make_shared<InputCapture>(device);
        capture->start();
        attach(std::move(capture), *source);
    } else {
        tryAttach(device, *source);
    }
    sources_.push_back(source);
    return source->id;
}

Uuid MixEngine::addDeviceOutput(const AudioOutputDevice& device, Opening opening) {
    std::scoped_lock guard(lock_);
    auto output = std::make_shared<Output>(mixBus_.simd());
    output->kind = MixOutputKind::device;
    output->deviceUID = device.uid;
    output->name = device.uid == AudioDevices::bridgeUID ? "Virtual microphone" : device.name;
    if (opening == Opening::required)
        openPlayback(*output, device);
    else
        tryOpenPlayback(*output, device);
    outputs_.push_back(output);
    return output->id;
}

// --- Attachment ---

void MixEngine::attach(std::shared_ptr<MixInput> input, Source& source) {
    const double rate = input->sampleRate();
    const int channels = input->channels();
    source.input = std::move(input);
    source.attachedAt = uptimeNanos();
    source.resampler.emplace(channels, mixBus_.simd());
    source.drift.emplace(rate / mixRate, rate * bufferSeconds);
    source.primed = false;
}

void MixEngine::tryAttach(const AudioInputDevice& device, Source& source) {
    try {
        auto capture = std::make_shared<InputCapture>(device);
        capture->start();
        attach(std::move(capture), source);
    } catch (const CaptureError&) {
        // The source stays without an input; the health pass looks for the device again.
    }
}

void MixEngine::tryOpenPlayback(Output& output, const AudioOutputDevice& device) {
    try {
        openPlayback(output, device);
    } catch (const CaptureError&) {
        // The output stays without a playback; the health pass looks for the device again.
    }
}

void MixEngine::openPlayback(Output& output, const AudioOutputDevice& device) {
    if (device.uid.starts_with(AudioDevices::bridgeUID)) {
        // The driver applies its devices' own output volume to what it loops back: play at full.
        (void)AudioDevices::setOutputVolume(device.id, 1.0f);
    }
    auto playback = std::make_shared<DevicePlayback>(std::make_unique<OutputPlayback>(device));
    installPlayback(output, std::move(playback));
}

// Primes the ring with 40 ms of silence, starts the playback and makes it the output's. A start error
// releases the new playback (closing it) and passes on.
void MixEngine::installPlayback(Output& output, std::shared_ptr<MixPlayback> playback) {
    const double rate = playback->sampleRate();
    const int channels = std::max(1, playback->channels());
    const auto frames = static_cast<int>(std::trunc(rate * bufferSeconds));
    if (frames > 0) {
        const std::vector<float> silence(static_cast<std::size_t>(frames) * channels, 0.0f);
        playback->write(silence.data(), frames);
    }
    if (OutputPlayback* device = playback->devicePlayback()) {
        device->start();
    }
    output.playback = std::move(playback);
    output.resampler.reset();
    output.drift.emplace(mixRate / rate, rate * bufferSeconds);
}

// --- Health pass ---

void MixEngine::checkDevices() {
    if (processTapsAvailable()) {
        checkTapRates();
        for (const auto& source : sources_) {
            if (source->kind == MixSourceKind::system && !source->input) {
                try {
                    openTap(*source);
                } catch (const CaptureError&) {
                    // Retried on the next pass, for as long as the tap cannot open.
                }
            }
        }
        checkAppSources();
    }
    checkDeviceSources();
    checkDeviceOutputs();
}

void MixEngine::checkDeviceSources() {
    std::optional<std::vector<AudioInputDevice>> devices; // listed at most once per pass
    for (const auto& source : sources_) {
        if (source->kind != MixSourceKind::device) {
            continue;
        }
        if (source->input) {
            auto* capture = dynamic_cast<InputCapture*>(source->input.get());
            if (capture == nullptr || deviceStillServes(capture->device().id, capture->sampleRate())) {
                continue;
            }
            // Gone or at a new rate: let go now; the device is looked for again on the next pass.
            source->input->close();
            source->input.reset();
            source->resampler.reset();
            continue;
        }
        if (!source->deviceUID) {
            continue;
        }
        if (!devices) {
            devices = AudioDevices::inputDevices();
        }
        for (const AudioInputDevice& device : *devices) {
            if (device.uid != *source->deviceUID) {
                continue;
            }
            tryAttach(device, *source); // present but not usable yet: retried on the next pass
            break;
        }
    }
}

void MixEngine::checkDeviceOutputs() {
    std::optional<std::vector<AudioOutputDevice>> devices; // listed at most once per pass
    for (const auto& output : outputs_) {
        if (output->kind != MixOutputKind::device) {
            continue;
        }
        if (output->playback) {
            OutputPlayback* playback = output->playback->devicePlayback();
            if (playback == nullptr || deviceStillServes(playback->device().id, playback->sampleRate())) {
                continue;
            }
            // The resampler and controller stay; reopening resets and replaces them.
            output->playback->close();
            output->playback.reset();
            continue;
        }
        if (!output->deviceUID) {
            continue;
        }
        if (!devices) {
            devices = AudioDevices::outputDevices();
        }
        for (const AudioOutputDevice& device : *devices) {
            if (device.uid != *output->deviceUID) {
                continue;
            }
            tryOpenPlayback(*output, device); // present but not usable yet: retried on the next pass
            break;
        }
    }
}

} // namespace audiocore
