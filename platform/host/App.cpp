/*
 * Runs one app's two audio clients. bind and unbind move an I/O procedure between devices, keeping
 * the device and process in a Binding while it may run. playProc writes the playing process's
 * signal into the output, and recordProc meters the input, optionally writes it to a WAV file and
 * counts its frames. prepareHearing replaces the recording state when the input's channel count
 * changes, so bindRecord unbinds first.
 */
#include "App.h"

#include <algorithm>
#include <cmath>

namespace host {

App::App(AppConfig config)
    : config_(std::move(config))
    , signal_(config_.play ? std::make_shared<const SignalGenerator>(*config_.play) : nullptr)
    , playing_(config_.playing)
    , recording_(config_.recording) {}

App::~App() {
    unbind(play_);
    unbind(record_);
    closeRecording();
}

std::shared_ptr<ProcessObject> App::playingProcess() const {
    // An empty playProcess means the main process; a named helper that does not run gives null,
    // which bindPlay passes on, so the app plays nowhere.
    if (config_.playProcess.empty())
        return main_;
    auto it = helpers_.find(config_.playProcess);
    return it == helpers_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------------
// I/O procedures (the devices' cycles, on the I/O thread)

OSStatus App::playProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                       AudioBufferList* output, const AudioTimeStamp* outputTime, void* clientData) {
    const auto& binding = *static_cast<const Binding*>(clientData);
    const ProcessObject& process = *binding.process;
    const SignalGenerator* signal = process.signal();
    // The device handed over silent buffers; a quiet app leaves them so. A muted one plays on: the device
    // keeps its sound from being heard, and the taps that mute it still hear it.
    if (signal == nullptr || !process.isPlaying() || output == nullptr || output->mNumberBuffers == 0)
        return noErr;
    // A stereo app plays into the first two channels of the device's first stream.
    AudioBuffer& buffer = output->mBuffers[0];
    const UInt32 channels = buffer.mNumberChannels;
    if (channels == 0)
        return noErr;
    // Frames come from the byte size: a 4096-byte buffer of 2 channels holds 4096 / (2 * 4) = 512
    // frames.
    const UInt32 frames = buffer.mDataByteSize / (channels * sizeof(float));
    const double rate = binding.device->nominalRate();
    // Samples are indexed by the device's sample time, so the signal continues across cycles;
    // channels past the second keep what the device handed over.
    const auto start = static_cast<int64_t>(outputTime->mSampleTime);
    auto* out = static_cast<float*>(buffer.mData);
    for (UInt32 i = 0; i < frames; ++i)
        for (UInt32 c = 0; c < std::min<UInt32>(channels, 2); ++c)
            out[std::size_t{i} * channels + c] = signal->sample(c, start + i, rate);
    return noErr;
}

OSStatus App::recordProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                         const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*, void* clientData) {
    auto& hearing = *static_cast<Hearing*>(clientData);
    // A buffer whose channel count differs from the one the hearing was prepared for is skipped,
    // since the meter and the file were made for that count.
    if (input == nullptr || input->mNumberBuffers == 0 ||
        input->mBuffers[0].mNumberChannels != hearing.channels)
        return noErr;
    const AudioBuffer& buffer = input->mBuffers[0];
    const UInt32 frames = buffer.mDataByteSize / (buffer.mNumberChannels * sizeof(float));
    const auto* data = static_cast<const float*>(buffer.mData);
    hearing.meter->measure(data, buffer.mNumberChannels, 0, frames);
    if (hearing.wav)
        hearing.wav->write(data, frames);
    hearing.frames.fetch_add(frames, std::memory_order_relaxed);
    return noErr;
}

// ---------------------------------------------------------------------------------------------------
// Binding to devices

bool App::bind(Binding& binding, std::shared_ptr<IODevice> device, AudioDeviceIOProc proc, void* clientData,
               std::shared_ptr<ProcessObject> process) {
    // Rebinding to the same device and process does nothing, so the procedure keeps running
    // without a restart.
    if (binding.device == device && binding.process == process)
        return true;
    unbind(binding);
    // A null device or process leaves the binding empty and counts as success.
    if (!device || !process)
        return true;
    binding.device = std::move(device);
    binding.deviceID = binding.device->id();
    binding.process = std::move(process);
    if (binding.device->createIOProc(proc, clientData, &binding.proc, binding.process) !=
            kAudioHardwareNoError ||
        binding.device->startIO(binding.proc) != kAudioHardwareNoError) {
        // On a failed create or start, the binding is cleared, destroying any procedure that was
        // created, so the app is no client of the device.
        unbind(binding);
        return false;
    }
    binding.started = true;
    return true;
}

void App::unbind(Binding& binding) {
    if (binding.device && binding.proc)
        binding.device->destroyIOProc(binding.proc); // waits for a running cycle
    binding = Binding{};
}

bool App::bindPlay(std::shared_ptr<IODevice> device) {
    auto process = device ? playingProcess() : nullptr;
    return bind(play_, std::move(device), &App::playProc, &play_, std::move(process));
}

bool App::bindRecord(std::shared_ptr<IODevice> device) {
    // Hearing is prepared only for a different, non-null device; binding to null keeps the current
    // hearing and its counts.
    if (device && (!record_.device || record_.device != device)) {
        unbind(record_); // the procedure must not run while its hearing changes
        prepareHearing(*device);
    }
    return bind(record_, std::move(device), &App::recordProc, hearing_.get(), main_);
}

void App::prepareHearing(const IODevice& device) {
    const UInt32 channels = device.layout().input.empty() ? 0 : device.layout().input.front();
    const auto rate = static_cast<uint32_t>(std::lround(device.nominalRate()));
    // The same channel count keeps the current meter, file and frame count, even for another
    // device or rate.
    if (hearing_ && hearing_->channels == channels)
        return;
    // A device of another shape starts a new measurement; the file keeps what it has and ends.
    auto next = std::make_unique<Hearing>();
    next->channels = channels;
    next->meter = std::make_unique<LevelMeter>(channels);
    if (hearing_) {
        // The frame total carries over, but the old file is closed and the new hearing gets none,
        // so a recording ends at the first change of shape.
        next->frames.store(hearing_->frames.load());
        if (hearing_->wav)
            hearing_->wav->close();
    } else if (!config_.recordPath.empty() && channels > 0) {
        std::string error;
        next->wav = WavWriter::create(config_.recordPath, rate, channels, error); // null: heard, not written
    }
    hearing_ = std::move(next);
}

void App::suspendIO() {
    // Only started procedures are stopped, and resumeIO restarts only stopped ones, so a second
    // call to either has no further effect.
    for (Binding* b : {&play_, &record_})
        if (b->device && b->proc && b->started) {
            b->device->stopIO(b->proc);
            b->started = false;
        }
}

void App::resumeIO() {
    for (Binding* b : {&play_, &record_})
        if (b->device && b->proc && !b->started)
            b->started = b->device->startIO(b->proc) == kAudioHardwareNoError;
}

std::size_t App::ioProcCount() const {
    return (play_.proc ? 1 : 0) + (record_.proc ? 1 : 0);
}

std::size_t App::runningIOProcCount() const {
    std::size_t n = 0;
    for (const Binding* b : {&play_, &record_})
        if (b->proc && b->started && b->device->isRunning())
            ++n;
    return n;
}

std::optional<Level> App::heardLevel() {
    if (!hearing_)
        return std::nullopt;
    return hearing_->meter->take();
}

uint64_t App::framesHeard() const {
    return hearing_ ? hearing_->frames.load() : 0;
}

void App::closeRecording() {
    if (hearing_ && hearing_->wav)
        hearing_->wav->close();
}

} // namespace host
