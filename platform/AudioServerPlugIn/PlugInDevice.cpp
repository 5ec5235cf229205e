/*
 * Runs one device of a loaded driver for the server. The constructor reads the device's sample
 * rate, its first stream in each direction and which I/O operations the driver will do, then sizes
 * two float buffers. The client calls and the start and stop of I/O pass straight to the driver
 * through plugIn_.guarded. runIOCycle builds one cycle's timing info and sends every output and
 * input operation through operation(), which wraps the driver's DoIOOperation in Begin and End. A
 * throw there fails the whole plug-in, and cycles after that no longer reach the driver.
 */
#include <AudioServerPlugIn/PlugInDevice.h>

#include <mach/UptimeClock.h>

#include <cstring>
#include <exception>

namespace pluginhost {

PlugInDevice::PlugInDevice(PlugIn& plugIn, AudioObjectID deviceID, UInt32 maxFrames)
    : plugIn_(plugIn)
    , driver_(plugIn.driver())
    , deviceID_(deviceID)
    , maxFrames_(maxFrames) {
    // This must run first, because outputChannels_ sizes both buffers below. If the device has no
    // readable output stream it keeps zero channels and gets empty buffers.
    readStreams();
    // If the driver does either mix operation, the cycle takes the summed path. Each client's
    // output goes through ProcessOutput and MixOutput on its own only when the driver does
    // neither.
    mixes_ = willDo(kAudioServerPlugInIOOperationProcessMix) || willDo(kAudioServerPlugInIOOperationWriteMix);
    readsInput_ = willDo(kAudioServerPlugInIOOperationReadInput);
    processesInput_ = willDo(kAudioServerPlugInIOOperationProcessInput);
    // The buffers are sized for the largest cycle runIOCycle accepts, so the I/O thread never
    // grows them. For example, 4096 frames of 2 channels is 8192 floats.
    mix_.assign(static_cast<size_t>(maxFrames_) * outputChannels_, 0.0f);
    scratch_.assign(static_cast<size_t>(maxFrames_) * outputChannels_, 0.0f);
}

void PlugInDevice::readStreams() {
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    const AudioObjectPropertyAddress rateAddress{kAudioDevicePropertyNominalSampleRate,
                                                 kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMain};
    // If this read fails, sampleRate_ stays 0 and mDeviceHostTicksPerFrame is later set to 0.
    if (plugIn_.getPropertyData(deviceID_, rateAddress, 0, nullptr, size, &size, &rate) == noErr)
        sampleRate_ = rate;
    // The first stream of each direction carries the device's I/O.
    for (AudioObjectPropertyScope scope : {kAudioObjectPropertyScopeOutput, kAudioObjectPropertyScopeInput}) {
        const AudioObjectPropertyAddress streams{kAudioDevicePropertyStreams, scope,
                                                 kAudioObjectPropertyElementMain};
        AudioObjectID stream = 0;
        // There is room for one ID only, so just the first stream is read. size comes back 0 when
        // the scope has no stream, and that direction then keeps stream 0, as it also does when
        // the format read below fails.
        size = sizeof stream;
        if (plugIn_.getPropertyData(deviceID_, streams, 0, nullptr, size, &size, &stream) != noErr ||
            size == 0)
            continue;
        AudioStreamBasicDescription format{};
        size = sizeof format;
        const AudioObjectPropertyAddress formatAddress{kAudioStreamPropertyVirtualFormat,
                                                       kAudioObjectPropertyScopeGlobal,
                                                       kAudioObjectPropertyElementMain};
        if (plugIn_.getPropertyData(stream, formatAddress, 0, nullptr, size, &size, &format) != noErr)
            continue;
        if (scope == kAudioObjectPropertyScopeOutput) {
            outputStream_ = stream;
            outputChannels_ = format.mChannelsPerFrame;
        } else {
            inputStream_ = stream;
            inputChannels_ = format.mChannelsPerFrame;
        }
    }
}

// A failing status and a false answer both count as no. The in-place answer is read and then
// dropped.
bool PlugInDevice::willDo(UInt32 operationID) const {
    return plugIn_.guarded("WillDoIOOperation", false, [&] {
        Boolean will = false;
        Boolean inPlace = false;
        return (*driver_)->WillDoIOOperation(driver_, deviceID_, 0, operationID, &will, &inPlace) == noErr &&
               will;
    });
}

// bundle holds the CF string for the whole call, because info carries only its raw pointer.
OSStatus PlugInDevice::addClient(UInt32 clientID, pid_t processID, const std::string& bundleID) {
    cf::Ref<CFStringRef> bundle = cf::string(bundleID);
    const AudioServerPlugInClientInfo info{clientID, processID, true, bundle.get()};
    return plugIn_.guarded("AddDeviceClient", OSStatus{kAudioHardwareUnspecifiedError},
                           [&] { return (*driver_)->AddDeviceClient(driver_, deviceID_, &info); });
}

OSStatus PlugInDevice::removeClient(UInt32 clientID, pid_t processID) {
    const AudioServerPlugInClientInfo info{clientID, processID, true, nullptr};
    return plugIn_.guarded("RemoveDeviceClient", OSStatus{kAudioHardwareUnspecifiedError},
                           [&] { return (*driver_)->RemoveDeviceClient(driver_, deviceID_, &info); });
}

OSStatus PlugInDevice::startIO(UInt32 clientID) {
    return plugIn_.guarded("StartIO", OSStatus{kAudioHardwareUnspecifiedError},
                           [&] { return (*driver_)->StartIO(driver_, deviceID_, clientID); });
}

OSStatus PlugInDevice::stopIO(UInt32 clientID) {
    return plugIn_.guarded("StopIO", OSStatus{kAudioHardwareUnspecifiedError},
                           [&] { return (*driver_)->StopIO(driver_, deviceID_, clientID); });
}

#if defined(__clang__)
#pragma clang diagnostic push
// The one exception to the real-time rules here, on purpose: catching costs nothing until the driver
// throws, and a driver that throws has broken them already (its throw allocates). The handler reads the
// reason and stores atomics; it allocates nothing and waits for nothing.
#pragma clang diagnostic ignored "-Wfunction-effects"
#endif
// If Begin fails, its status is returned and End is not called. Once Do returns, End is called
// too, and the result is Do's status if Do failed, otherwise End's. step names the call in
// progress, so failInIOCycle can report which call threw.
OSStatus PlugInDevice::operation(UInt32 clientID, UInt32 operationID, AudioObjectID stream, UInt32 frameCount,
                                 const AudioServerPlugInIOCycleInfo& info, void* buffer) {
    if (plugIn_.failed())
        return kAudioHardwareUnspecifiedError; // an earlier operation of this cycle threw
    const AudioServerPlugInDriverInterface& d = **driver_;
    const char* step = "BeginIOOperation";
    try {
        OSStatus status = d.BeginIOOperation(driver_, deviceID_, clientID, operationID, frameCount, &info);
        if (status != noErr)
            return status;
        step = "DoIOOperation";
        status = d.DoIOOperation(driver_, deviceID_, stream, clientID, operationID, frameCount, &info, buffer,
                                 nullptr);
        step = "EndIOOperation";
        const OSStatus end = d.EndIOOperation(driver_, deviceID_, clientID, operationID, frameCount, &info);
        return status != noErr ? status : end;
    } catch (const std::exception& e) {
        plugIn_.failInIOCycle(step, e.what());
    } catch (...) {
        plugIn_.failInIOCycle(step, nullptr);
    }
    return kAudioHardwareUnspecifiedError;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// The size check comes first so the preallocated buffers are never overrun. A failing operation
// does not stop the cycle; only the first failing status is kept and returned.
OSStatus PlugInDevice::runIOCycle(const Cycle& cycle) {
    if (cycle.frameCount > maxFrames_)
        return kAudioHardwareBadPropertySizeError;
    if (plugIn_.failed()) {
        // The plug-in is dropped: the recording clients hear silence, and the driver is not called.
        for (size_t c = 0; c < cycle.inputCount; ++c)
            if (cycle.inputs[c].frames)
                std::memset(cycle.inputs[c].frames, 0,
                            static_cast<size_t>(cycle.frameCount) * inputChannels_ * sizeof(Float32));
        return kAudioHardwareUnspecifiedError;
    }
    AudioServerPlugInIOCycleInfo info{};
    info.mIOCycleCounter = ++cycleCounter_;
    info.mNominalIOBufferFrameSize = cycle.frameCount;
    const UInt32 flags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
    info.mCurrentTime = AudioTimeStamp{cycle.inputSampleTime, cycle.inputHostTime, 1.0, 0, flags, 0};
    info.mInputTime = AudioTimeStamp{cycle.inputSampleTime, cycle.inputHostTime, 1.0, 0, flags, 0};
    info.mOutputTime = AudioTimeStamp{cycle.outputSampleTime, cycle.outputHostTime, 1.0, 0, flags, 0};
    // For example, 24,000,000 ticks per second at 48000 Hz gives 500 ticks per frame. With no
    // known rate the value is 0.
    info.mDeviceHostTicksPerFrame = sampleRate_ > 0 ? machtime::ticksPerSecond() / sampleRate_ : 0;
    info.mMainHostTicksPerFrame = info.mDeviceHostTicksPerFrame;

    OSStatus first = noErr;
    // Only the first failure is kept. If ProcessMix returns noErr, WriteMix returns error A and
    // ReadInput returns error B, the cycle returns A.
    auto note = [&first](OSStatus s) TOLVI_NONBLOCKING {
        if (first == noErr)
            first = s;
    };
    // This is the interleaved sample count, e.g. 512 frames by 2 channels gives 1024 floats. The
    // frameCount check above keeps it within mix_.
    const size_t samples = static_cast<size_t>(cycle.frameCount) * outputChannels_;

    if (outputStream_ != 0 && cycle.outputCount > 0) {
        if (mixes_) {
            // The buffer is cleared every cycle because the clients' outputs are added into it. A
            // client with null frames adds nothing.
            std::memset(mix_.data(), 0, samples * sizeof(Float32));
            for (size_t c = 0; c < cycle.outputCount; ++c) {
                const Float32* src = cycle.outputs[c].frames;
                for (size_t i = 0; src && i < samples; ++i)
                    mix_[i] += src[i];
            }
            // The mixed operations carry client ID 0 because the buffer belongs to no single
            // client. WriteMix gets the buffer as ProcessMix left it.
            note(operation(0, kAudioServerPlugInIOOperationProcessMix, outputStream_, cycle.frameCount, info,
                           mix_.data()));
            note(operation(0, kAudioServerPlugInIOOperationWriteMix, outputStream_, cycle.frameCount, info,
                           mix_.data()));
        } else {
            for (size_t c = 0; c < cycle.outputCount; ++c) {
                if (!cycle.outputs[c].frames)
                    continue;
                // The client's output is copied into scratch_ so the driver can work on a writable
                // buffer without touching the client's const one. MixOutput then gets what
                // ProcessOutput left.
                std::memcpy(scratch_.data(), cycle.outputs[c].frames, samples * sizeof(Float32));
                note(operation(cycle.outputs[c].clientID, kAudioServerPlugInIOOperationProcessOutput,
                               outputStream_, cycle.frameCount, info, scratch_.data()));
                note(operation(cycle.outputs[c].clientID, kAudioServerPlugInIOOperationMixOutput,
                               outputStream_, cycle.frameCount, info, scratch_.data()));
            }
        }
    }

    const size_t inputSamples = static_cast<size_t>(cycle.frameCount) * inputChannels_;
    for (size_t c = 0; c < cycle.inputCount; ++c) {
        Float32* dst = cycle.inputs[c].frames;
        if (!dst)
            continue;
        // The buffer is cleared first, so a client hears silence when the device has no input
        // stream or the driver does neither input operation.
        std::memset(dst, 0, inputSamples * sizeof(Float32));
        if (inputStream_ == 0)
            continue;
        if (readsInput_)
            note(operation(cycle.inputs[c].clientID, kAudioServerPlugInIOOperationReadInput, inputStream_,
                           cycle.frameCount, info, dst));
        if (processesInput_)
            note(operation(cycle.inputs[c].clientID, kAudioServerPlugInIOOperationProcessInput, inputStream_,
                           cycle.frameCount, info, dst));
    }
    return first;
}

} // namespace pluginhost
