/*
 * Implements the HAL output unit's configuration and its real-time I/O. Property setters and
 * getters, initialize, start and stop run under mutex_ and edit the configuration. initialize()
 * turns that configuration into fixed per-channel slot tables, client channel counts, interleaving
 * flags and scratch buffers sized by maxFrames_. start() registers the static ioProc with the
 * server, so each device cycle enters cycle(). cycle() first lets the input callback pull device
 * input through render(), which sees it via currentInput_, then fills the scratch output through
 * the render callback and scatters it into the device streams with deliverOutput().
 */
#include "HALOutputUnit.h"

#include <algorithm>
#include <cstring>

namespace audiotoolbox {
namespace {

constexpr UInt32 inputElement = 1;
constexpr UInt32 outputElement = 0;

// Lets the installed server dictate a status for this call and property; setProperty, getProperty,
// initialize, uninitialize, start and stop return it before doing anything else. With no server
// installed there is no such status.
std::optional<OSStatus> fault(UnitCall call, UInt32 property = 0) {
    if (auto server = unitServer())
        return server->unitFault(call, property);
    return std::nullopt;
}

// Interleaved frames hold every channel, so 2 channels give 8 bytes per frame; a non-interleaved
// format describes one channel's buffer, so a frame is 4 bytes whatever the channel count.
AudioStreamBasicDescription floatFormat(double rate, UInt32 channels, bool interleaved) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked |
                     (interleaved ? 0u : static_cast<UInt32>(kAudioFormatFlagIsNonInterleaved));
    f.mBytesPerFrame = interleaved ? 4 * channels : 4;
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

bool isInterleaved(const AudioStreamBasicDescription& f) {
    return (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
}

// The unit converts only between 32-bit float layouts; other client formats are refused.
bool isSupportedClientFormat(const AudioStreamBasicDescription& f) {
    // Accepts only native-endian 32-bit float PCM with 1 to maxUnitChannels channels and one frame
    // per packet; !(rate > 0) also rejects a NaN rate.
    if (f.mFormatID != kAudioFormatLinearPCM || (f.mFormatFlags & kAudioFormatFlagIsFloat) == 0 ||
        (f.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0 || f.mBitsPerChannel != 32 ||
        !(f.mSampleRate > 0) || f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > maxUnitChannels ||
        f.mFramesPerPacket != 1)
        return false;
    // Byte counts must match the layout: 6 interleaved channels need exactly 24 bytes per frame
    // and per packet, non-interleaved ones exactly 4.
    const UInt32 frameBytes = isInterleaved(f) ? 4 * f.mChannelsPerFrame : 4;
    return f.mBytesPerFrame == frameBytes && f.mBytesPerPacket == frameBytes;
}

// Payloads must be exactly the value's size; memcpy avoids assuming the caller's buffer is aligned
// for T.
template <typename T>
OSStatus readValue(const void* data, UInt32 size, T& out) {
    if (data == nullptr || size != sizeof(T))
        return kAudioUnitErr_InvalidPropertyValue;
    std::memcpy(&out, data, sizeof(T));
    return noErr;
}

// Any buffer at least as large as the value is accepted, and *ioSize is cut to the bytes written;
// ioSize must be non-null, which getProperty checks first.
template <typename T>
OSStatus writeValue(const T& value, void* data, UInt32* ioSize) {
    if (data == nullptr || *ioSize < sizeof(T))
        return kAudioUnitErr_InvalidPropertyValue;
    std::memcpy(data, &value, sizeof(T));
    *ioSize = sizeof(T);
    return noErr;
}

// Where each device channel of one direction lives in its interleaved streams.
template <typename Slot>
std::vector<Slot> channelSlots(const std::vector<UInt32>& streams) {
    // Numbers device channels in stream order: streams {2, 4} give slots (0,0,2), (0,1,2),
    // (1,0,4), (1,1,4)…, so device channel 3 is offset 1 of stream 1, stepping 4 floats per frame.
    std::vector<Slot> slots;
    for (UInt32 s = 0; s < streams.size(); ++s)
        for (UInt32 c = 0; c < streams[s]; ++c)
            slots.push_back({s, c, streams[s]});
    return slots;
}

} // namespace

// Without an installed server device_ stays 0 until CurrentDevice is set.
HALOutputUnit::HALOutputUnit() {
    // Like the platform's unit, a new unit talks to the default output device.
    if (auto server = unitServer())
        device_ = server->defaultOutputDevice();
}

// Stops any running I/O and drops server_ under the lock before the members are destroyed.
HALOutputUnit::~HALOutputUnit() {
    std::lock_guard lock(mutex_);
    uninitializeLocked();
}

// Once initialized it asks the server captured by initialize(), so a server installed later does
// not change what the unit sees; before that it asks the currently installed one. Empty when there
// is no server or it does not know device_.
std::optional<UnitDevice> HALOutputUnit::currentDevice() const {
    auto server = initialized_.load() ? server_ : unitServer();
    return server ? server->unitDevice(device_) : std::nullopt;
}

// Sums the channels of all streams in that direction: streams {2, 2} make a 4-channel interleaved
// format at the nominal rate. An unknown device yields rate 0 and 0 channels, which HasIO and
// initialize() read as no I/O.
AudioStreamBasicDescription HALOutputUnit::deviceFormat(bool input) const {
    const std::optional<UnitDevice> device = currentDevice();
    if (!device)
        return floatFormat(0, 0, true);
    UInt32 channels = 0;
    for (UInt32 c : input ? device->inputStreams : device->outputStreams)
        channels += c;
    return floatFormat(device->nominalRate, channels, true);
}

// A format set through StreamFormat wins; otherwise the client gets the device's rate and channel
// count, non-interleaved.
AudioStreamBasicDescription HALOutputUnit::clientFormat(bool input) const {
    const auto& set = input ? clientInputFormat_ : clientOutputFormat_;
    if (set)
        return *set;
    const AudioStreamBasicDescription device = deviceFormat(input);
    return floatFormat(device.mSampleRate, device.mChannelsPerFrame, false);
}

// The cases check scope and element, then the payload, and only then whether the unit is
// initialized (or, for callbacks, running), so a malformed call reports the bad value even on an
// initialized unit.
OSStatus HALOutputUnit::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    const void* data, UInt32 size) {
    std::lock_guard lock(mutex_);
    if (auto status = fault(UnitCall::SetProperty, id))
        return *status;
    const bool initialized = initialized_.load();
    switch (id) {
    case kAudioOutputUnitProperty_EnableIO: {
        // Element 1 is reached through the input scope and element 0 through the output scope; any
        // other pairing fails, as a scope error when the scope is global and an element error
        // otherwise.
        const bool input = scope == kAudioUnitScope_Input && element == inputElement;
        const bool output = scope == kAudioUnitScope_Output && element == outputElement;
        if (!input && !output)
            return scope == kAudioUnitScope_Global ? OSStatus{kAudioUnitErr_InvalidScope}
                                                   : OSStatus{kAudioUnitErr_InvalidElement};
        UInt32 enable = 0;
        if (auto status = readValue(data, size, enable))
            return status;
        if (initialized)
            return kAudioUnitErr_Initialized;
        (input ? inputEnabled_ : outputEnabled_) = enable != 0;
        return noErr;
    }
    // Only a device the server knows and has published is accepted; nothing else changes until
    // initialize().
    case kAudioOutputUnitProperty_CurrentDevice: {
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        AudioObjectID device = 0;
        if (auto status = readValue(data, size, device))
            return status;
        if (initialized)
            return kAudioUnitErr_Initialized;
        auto server = unitServer();
        const std::optional<UnitDevice> chosen = server ? server->unitDevice(device) : std::nullopt;
        if (!chosen || !chosen->published)
            return kAudioOutputUnitErr_InvalidDevice;
        device_ = device;
        return noErr;
    }
    case kAudioUnitProperty_StreamFormat: {
        if (scope == kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        if (element > inputElement)
            return kAudioUnitErr_InvalidElement;
        AudioStreamBasicDescription format{};
        if (auto status = readValue(data, size, format))
            return status;
        if (initialized)
            return kAudioUnitErr_Initialized;
        // The device side is input scope of element 1 and output scope of element 0; so output
        // scope, element 1 sets the client's input format, and input scope, element 0 the client's
        // output format.
        const bool deviceSide = (scope == kAudioUnitScope_Input) == (element == inputElement);
        const bool input = element == inputElement;
        if (deviceSide) {
            // The device's format is the hardware's; only that very format is accepted.
            const AudioStreamBasicDescription hw = deviceFormat(input);
            return std::memcmp(&hw, &format, sizeof hw) == 0 ? OSStatus{noErr}
                                                             : OSStatus{kAudioUnitErr_FormatNotSupported};
        }
        // Client formats are only stored here; initialize() checks their rate against the device.
        if (!isSupportedClientFormat(format))
            return kAudioUnitErr_FormatNotSupported;
        (input ? clientInputFormat_ : clientOutputFormat_) = format;
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        UInt32 frames = 0;
        if (auto status = readValue(data, size, frames))
            return status;
        if (initialized)
            return kAudioUnitErr_Initialized;
        // Accepts 1 to 65536 frames; maxFrames_ sizes the scratch buffers and caps every render.
        if (frames == 0 || frames > 65536)
            return kAudioUnitErr_InvalidPropertyValue;
        maxFrames_ = frames;
        return noErr;
    }
    case kAudioOutputUnitProperty_SetInputCallback:
    case kAudioUnitProperty_SetRenderCallback: {
        // The input callback lives on the global scope, the render callback on the input scope,
        // both on element 0.
        const bool isInput = id == kAudioOutputUnitProperty_SetInputCallback;
        if (isInput ? scope != kAudioUnitScope_Global : scope != kAudioUnitScope_Input)
            return kAudioUnitErr_InvalidScope;
        if (element != 0)
            return kAudioUnitErr_InvalidElement;
        AURenderCallbackStruct callback{};
        if (auto status = readValue(data, size, callback))
            return status;
        // The I/O path reads the callbacks without a lock, so they are fixed while the unit runs.
        if (running_.load())
            return kAudioUnitErr_CannotDoInCurrentContext;
        (isInput ? inputCallback_ : renderCallback_) = callback;
        return noErr;
    }
    // getPropertyInfo reports these same three as not writable.
    case kAudioOutputUnitProperty_IsRunning:
    case kAudioOutputUnitProperty_HasIO:
    case kAudioUnitProperty_ElementCount:
        return kAudioUnitErr_PropertyNotWritable;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// A buffer smaller than the value fails and a larger one is accepted with *ioSize cut to the
// value's size.
OSStatus HALOutputUnit::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    void* data, UInt32* ioSize) {
    if (ioSize == nullptr)
        return kAudio_ParamError;
    std::lock_guard lock(mutex_);
    if (auto status = fault(UnitCall::GetProperty, id))
        return *status;
    switch (id) {
    case kAudioOutputUnitProperty_EnableIO:
    case kAudioOutputUnitProperty_HasIO: {
        const bool input = scope == kAudioUnitScope_Input && element == inputElement;
        const bool output = scope == kAudioUnitScope_Output && element == outputElement;
        if (!input && !output)
            return scope == kAudioUnitScope_Global ? OSStatus{kAudioUnitErr_InvalidScope}
                                                   : OSStatus{kAudioUnitErr_InvalidElement};
        UInt32 value = 0;
        if (id == kAudioOutputUnitProperty_EnableIO)
            value = (input ? inputEnabled_ : outputEnabled_) ? 1 : 0;
        else
            value = deviceFormat(input).mChannelsPerFrame > 0 ? 1 : 0;
        return writeValue(value, data, ioSize);
    }
    case kAudioOutputUnitProperty_CurrentDevice:
        // Any scope and element may read the device.
        return writeValue<AudioObjectID>(device_, data, ioSize);
    case kAudioUnitProperty_StreamFormat: {
        if (scope == kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        if (element > inputElement)
            return kAudioUnitErr_InvalidElement;
        const bool deviceSide = (scope == kAudioUnitScope_Input) == (element == inputElement);
        const bool input = element == inputElement;
        // Uses the same device-side rule as setProperty.
        return writeValue(deviceSide ? deviceFormat(input) : clientFormat(input), data, ioSize);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        return writeValue(maxFrames_, data, ioSize);
    case kAudioOutputUnitProperty_SetInputCallback:
        return writeValue(inputCallback_, data, ioSize);
    case kAudioUnitProperty_SetRenderCallback:
        return writeValue(renderCallback_, data, ioSize);
    case kAudioOutputUnitProperty_IsRunning:
        return writeValue<UInt32>(running_.load() ? 1 : 0, data, ioSize);
    case kAudioUnitProperty_ElementCount:
        // Two elements, 0 and 1, on input and output scopes; one on global.
        return writeValue<UInt32>(scope == kAudioUnitScope_Global ? 1 : 2, data, ioSize);
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Learns the size by reading the property into a local 64-byte buffer, so any read failure,
// including a status from the server, becomes this call's status; writability is decided by the
// property ID alone.
OSStatus HALOutputUnit::getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                        AudioUnitElement element, UInt32* outSize, Boolean* outWritable) {
    alignas(16) unsigned char probe[64];
    UInt32 size = sizeof probe;
    const OSStatus status = getProperty(id, scope, element, probe, &size);
    if (status != noErr)
        return status;
    if (outSize)
        *outSize = size;
    if (outWritable)
        *outWritable = id != kAudioOutputUnitProperty_IsRunning && id != kAudioOutputUnitProperty_HasIO &&
                       id != kAudioUnitProperty_ElementCount;
    return noErr;
}

// Does nothing when already initialized. Checks in order: device known and published, at least one
// direction enabled with channels behind each enabled one, then each enabled client rate equal to
// the device's nominal rate.
OSStatus HALOutputUnit::initialize() {
    std::lock_guard lock(mutex_);
    if (auto status = fault(UnitCall::Initialize))
        return *status;
    if (initialized_.load())
        return noErr;
    auto server = unitServer();
    const std::optional<UnitDevice> device = server ? server->unitDevice(device_) : std::nullopt;
    if (!device || !device->published)
        return kAudioOutputUnitErr_InvalidDevice;
    const AudioStreamBasicDescription deviceIn = deviceFormat(true);
    const AudioStreamBasicDescription deviceOut = deviceFormat(false);
    if ((!inputEnabled_ && !outputEnabled_) || (inputEnabled_ && deviceIn.mChannelsPerFrame == 0) ||
        (outputEnabled_ && deviceOut.mChannelsPerFrame == 0))
        return kAudioUnitErr_FailedInitialization;
    // The unit does not convert rates: the client side runs at the device's rate.
    const AudioStreamBasicDescription clientIn = clientFormat(true);
    const AudioStreamBasicDescription clientOut = clientFormat(false);
    if ((inputEnabled_ && clientIn.mSampleRate != device->nominalRate) ||
        (outputEnabled_ && clientOut.mSampleRate != device->nominalRate))
        return kAudioUnitErr_FormatNotSupported;

    // Builds the I/O tables from the same device snapshot the checks used; a disabled direction
    // gets an empty table, which cycle() and render() treat as no connection.
    inputSlots_ =
        inputEnabled_ ? channelSlots<ChannelSlot>(device->inputStreams) : std::vector<ChannelSlot>{};
    outputSlots_ =
        outputEnabled_ ? channelSlots<ChannelSlot>(device->outputStreams) : std::vector<ChannelSlot>{};
    inputClientChannels_ = inputEnabled_ ? clientIn.mChannelsPerFrame : 0;
    inputClientInterleaved_ = isInterleaved(clientIn);
    outputClientChannels_ = outputEnabled_ ? clientOut.mChannelsPerFrame : 0;
    outputClientInterleaved_ = isInterleaved(clientOut);
    // Non-interleaved scratch keeps each channel in its own maxFrames_-long block: 2 channels at
    // 4096 frames use 8192 floats, channel 1 starting at index 4096; interleaved data uses the
    // same allocation as one run.
    inputScratch_.assign(std::size_t{inputClientChannels_} * maxFrames_, 0.0f);
    outputScratch_.assign(std::size_t{outputClientChannels_} * maxFrames_, 0.0f);
    // Non-interleaved output needs one AudioBuffer per client channel, at least one; storing the
    // list as max_align_t words keeps the cast AudioBufferList aligned, e.g. 100 bytes with
    // 16-byte words round up to 7 words.
    const std::size_t listBytes = TOLVI_AUDIO_BUFFER_LIST_SIZE(std::max<UInt32>(outputClientChannels_, 1));
    outputList_.assign((listBytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t),
                       std::max_align_t{});
    // The release store publishes the tables above to render()'s acquire load; server_ keeps the
    // server whose procedure start() and stop() use.
    server_ = std::move(server);
    initialized_.store(true, std::memory_order_release);
    return noErr;
}

OSStatus HALOutputUnit::uninitialize() {
    std::lock_guard lock(mutex_);
    if (auto status = fault(UnitCall::Uninitialize))
        return *status;
    return uninitializeLocked();
}

// Stops first so no cycle reads the tables; the tables and scratch stay allocated until the next
// initialize() reassigns them.
OSStatus HALOutputUnit::uninitializeLocked() {
    stopLocked();
    initialized_.store(false, std::memory_order_release);
    server_.reset();
    return noErr;
}

// Requires initialize(); starting a running unit is a no-op.
OSStatus HALOutputUnit::start() {
    std::lock_guard lock(mutex_);
    if (auto status = fault(UnitCall::Start))
        return *status;
    if (!initialized_.load())
        return kAudioUnitErr_Uninitialized;
    if (running_.load())
        return noErr;
    AudioDeviceIOProcID proc = nullptr;
    OSStatus status = server_->createIOProc(device_, &HALOutputUnit::ioProc, this, &proc);
    if (status != noErr)
        return status;
    procID_ = proc;
    // running_ is set before startIO so callback setters are refused once cycles can begin; if
    // startIO fails the procedure is destroyed and the unit is stopped again.
    running_.store(true, std::memory_order_release);
    status = server_->startIO(device_, procID_);
    if (status != noErr) {
        running_.store(false, std::memory_order_release);
        server_->destroyIOProc(device_, procID_);
        procID_ = nullptr;
    }
    return status;
}

OSStatus HALOutputUnit::stop() {
    std::lock_guard lock(mutex_);
    if (auto status = fault(UnitCall::Stop))
        return *status;
    return stopLocked();
}

// A no-op when not running, so uninitializeLocked and the destructor can call it unconditionally;
// running_ is cleared only after the procedure is destroyed, so callback setters stay refused
// while a cycle could still run.
OSStatus HALOutputUnit::stopLocked() {
    if (!running_.load())
        return noErr;
    // Stopping the procedure waits for a running cycle, so no callback runs once this returns.
    server_->stopIO(device_, procID_);
    server_->destroyIOProc(device_, procID_);
    procID_ = nullptr;
    running_.store(false, std::memory_order_release);
    return noErr;
}

// Trampoline registered with the server; clientData is the unit passed to createIOProc, and the
// device always gets noErr whatever the callbacks return.
OSStatus HALOutputUnit::ioProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                               const AudioTimeStamp* inputTime, AudioBufferList* output,
                               const AudioTimeStamp* outputTime, void* clientData) {
    static_cast<HALOutputUnit*>(clientData)->cycle(input, inputTime, output, outputTime);
    return noErr;
}

void HALOutputUnit::cycle(const AudioBufferList* input, const AudioTimeStamp* inputTime,
                          AudioBufferList* output, const AudioTimeStamp* outputTime) {
    // The frame count comes from the first input buffer, or the first output buffer when there is
    // no input: 2048 bytes over 2 channels of 4-byte floats gives 256 frames. With zero frames
    // neither callback runs.
    UInt32 frames = 0;
    const AudioBufferList* sizing = input && input->mNumberBuffers > 0 ? input : output;
    if (sizing && sizing->mNumberBuffers > 0 && sizing->mBuffers[0].mNumberChannels > 0)
        frames = sizing->mBuffers[0].mDataByteSize / (4 * sizing->mBuffers[0].mNumberChannels);
    if (frames == 0)
        return;
    // Configuration is fixed while the unit runs (setters refuse), so it is read here without a lock.
    if (!inputSlots_.empty() && inputCallback_.inputProc && input && input->mNumberBuffers > 0) {
        // frames is stored before currentInput_ is published with release, so a render() that
        // acquires the input also sees its frame count; clearing it afterwards makes render()
        // outside the callback fail.
        currentFrames_.store(frames, std::memory_order_relaxed);
        currentInput_.store(input, std::memory_order_release);
        AudioUnitRenderActionFlags flags = 0;
        inputCallback_.inputProc(inputCallback_.inputProcRefCon, &flags, inputTime, inputElement, frames,
                                 nullptr);
        currentInput_.store(nullptr, std::memory_order_release);
    }
    // frames must not exceed maxFrames_ because the scratch holds at most that many samples per
    // channel.
    if (!outputSlots_.empty() && renderCallback_.inputProc && output && output->mNumberBuffers > 0 &&
        frames <= maxFrames_) {
        auto* list = reinterpret_cast<AudioBufferList*>(outputList_.data());
        const UInt32 channels = outputClientChannels_;
        // The list is rebuilt every cycle because the callback may have repointed or resized its
        // buffers last time; zeroing the scratch makes samples the callback leaves alone come out
        // silent.
        if (outputClientInterleaved_) {
            list->mNumberBuffers = 1;
            list->mBuffers[0] = {channels, frames * channels * 4, outputScratch_.data()};
            std::fill_n(outputScratch_.data(), std::size_t{frames} * channels, 0.0f);
        } else {
            list->mNumberBuffers = channels;
            for (UInt32 c = 0; c < channels; ++c) {
                float* data = outputScratch_.data() + std::size_t{c} * maxFrames_;
                std::fill_n(data, frames, 0.0f);
                list->mBuffers[c] = {1, frames * 4, data};
            }
        }
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus status = renderCallback_.inputProc(renderCallback_.inputProcRefCon, &flags, outputTime,
                                                          outputElement, frames, list);
        // A failing callback, or one flagging silence, leaves the device's output buffer as the
        // device provided it.
        if (status == noErr && (flags & kAudioUnitRenderAction_OutputIsSilence) == 0)
            deliverOutput(output, frames);
    }
}

// Client channel d goes to device channel d; surplus client channels are dropped and surplus
// device channels left untouched. With streams {2, 4}, channel 3 at frame 5 lands in stream 1 at
// index 5*4+1 = 21.
void HALOutputUnit::deliverOutput(AudioBufferList* output, UInt32 frames) {
    const auto* list = reinterpret_cast<const AudioBufferList*>(outputList_.data());
    const UInt32 channels = outputClientChannels_;
    for (UInt32 d = 0; d < outputSlots_.size() && d < channels; ++d) {
        const ChannelSlot& slot = outputSlots_[d];
        if (slot.stream >= output->mNumberBuffers)
            continue;
        auto* dst = static_cast<float*>(output->mBuffers[slot.stream].mData);
        // The callback may have pointed the buffers at its own memory.
        const float* src = nullptr;
        UInt32 stride = 1;
        if (outputClientInterleaved_) {
            src = static_cast<const float*>(list->mBuffers[0].mData);
            stride = channels;
            if (src)
                src += d;
        } else {
            src = static_cast<const float*>(list->mBuffers[d].mData);
        }
        if (src == nullptr || dst == nullptr)
            continue;
        for (UInt32 i = 0; i < frames; ++i)
            dst[std::size_t{i} * slot.stride + slot.offset] = src[std::size_t{i} * stride];
    }
}

// Succeeds only from inside the input callback, on element 1, for at most the cycle's frame count
// and maxFrames_.
OSStatus HALOutputUnit::render(AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus, UInt32 frames,
                               AudioBufferList* ioData) TOLVI_NONBLOCKING {
    if (ioData == nullptr)
        return kAudio_ParamError;
    if (!initialized_.load(std::memory_order_acquire))
        return kAudioUnitErr_Uninitialized;
    if (bus != inputElement)
        return kAudioUnitErr_InvalidElement;
    if (inputSlots_.empty())
        return kAudioUnitErr_NoConnection;
    if (frames > maxFrames_)
        return kAudioUnitErr_TooManyFramesToProcess;
    const AudioBufferList* input = currentInput_.load(std::memory_order_acquire);
    if (input == nullptr)
        return kAudioUnitErr_CannotDoInCurrentContext; // input exists only while the input callback runs
    if (frames > currentFrames_.load(std::memory_order_relaxed))
        return kAudioUnitErr_TooManyFramesToProcess;

    const UInt32 channels = inputClientChannels_;
    // The buffer count must match the client layout, one interleaved buffer or one per channel; a
    // buffer with null mData is pointed at inputScratch_, one with memory must hold frames samples
    // per channel.
    if (inputClientInterleaved_) {
        if (ioData->mNumberBuffers != 1)
            return kAudio_ParamError;
        AudioBuffer& b = ioData->mBuffers[0];
        if (b.mData == nullptr)
            b.mData = inputScratch_.data();
        else if (b.mDataByteSize < frames * channels * 4)
            return kAudio_ParamError;
        b.mNumberChannels = channels;
        b.mDataByteSize = frames * channels * 4;
    } else {
        if (ioData->mNumberBuffers != channels)
            return kAudio_ParamError;
        for (UInt32 c = 0; c < channels; ++c) {
            AudioBuffer& b = ioData->mBuffers[c];
            if (b.mData == nullptr)
                b.mData = inputScratch_.data() + std::size_t{c} * maxFrames_;
            else if (b.mDataByteSize < frames * 4)
                return kAudio_ParamError;
            b.mNumberChannels = 1;
            b.mDataByteSize = frames * 4;
        }
    }

    // Client channel c reads device channel c; client channels with no device channel, or whose
    // stream is missing from this cycle's input, are filled with zeros.
    for (UInt32 c = 0; c < channels; ++c) {
        float* dst = nullptr;
        UInt32 stride = 1;
        if (inputClientInterleaved_) {
            dst = static_cast<float*>(ioData->mBuffers[0].mData) + c;
            stride = channels;
        } else {
            dst = static_cast<float*>(ioData->mBuffers[c].mData);
        }
        const float* src = nullptr;
        UInt32 srcStride = 0;
        if (c < inputSlots_.size() && inputSlots_[c].stream < input->mNumberBuffers) {
            const ChannelSlot& slot = inputSlots_[c];
            src = static_cast<const float*>(input->mBuffers[slot.stream].mData) + slot.offset;
            srcStride = slot.stride;
        }
        for (UInt32 i = 0; i < frames; ++i)
            dst[std::size_t{i} * stride] = src ? src[std::size_t{i} * srcStride] : 0.0f;
    }
    return noErr;
}

} // namespace audiotoolbox
