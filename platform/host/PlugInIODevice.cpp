/*
 * Presents a device of a loaded audio server plug-in as a host IODevice. A few properties are
 * answered here: class, alive, buffer size, and output volume through the driver's volume
 * controls. All other property calls go to the driver while a shared PlugInGate is held, with the
 * driver's streams and controls kept out. Each I/O procedure becomes a client of the driver's
 * device through clientChanged(). produceClientInput() reads each client's input and
 * consumeOutput() writes the mix, both as runIOCycle() calls. detach() stops I/O, removes the
 * clients and drops the driver device; after that, calls fail or report the device gone.
 */
#include "PlugInIODevice.h"

#include "PlugInGate.h"
#include "PlugInServer.h"

#include <AudioServerPlugIn/PlugInDevice.h>
#include <CoreFoundation/CFRef.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace host {
namespace {

// Cycles of the host's devices; the driver's device is asked for at most this many frames.
constexpr UInt32 cycleFrames = 512;

// The global-scope, main-element address of a selector, which is how the driver's objects are
// queried here.
AudioObjectPropertyAddress global(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

// Reads a fixed-size property of a driver object. Any error, or a size other than sizeof(T), gives
// `fallback`, so an unreadable control class reads as 0 and the constructor skips that control.
template <typename T>
T readDriver(const pluginhost::PlugIn& plugIn, AudioObjectID object, AudioObjectPropertySelector selector,
             T fallback) {
    T value{};
    UInt32 size = sizeof value;
    if (plugIn.getPropertyData(object, global(selector), 0, nullptr, size, &size, &value) != noErr ||
        size != sizeof value)
        return fallback;
    return value;
}

// Sizes the buffer from the data size, then trims it to what the read returned; a failure of
// either call gives an empty list. A 10-byte result gives 2 IDs, and the partial one is dropped.
std::vector<AudioObjectID> readDriverList(const pluginhost::PlugIn& plugIn, AudioObjectID object,
                                          AudioObjectPropertySelector selector) {
    UInt32 size = 0;
    if (plugIn.getPropertyDataSize(object, global(selector), 0, nullptr, &size) != noErr)
        return {};
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (plugIn.getPropertyData(object, global(selector), 0, nullptr, size, &size, ids.data()) != noErr)
        return {};
    ids.resize(size / sizeof(AudioObjectID));
    return ids;
}

// At most one stream per direction, and only when the driver device reports both a stream and a
// nonzero channel count.
StreamLayout layoutOf(const pluginhost::PlugInDevice& device) {
    StreamLayout layout;
    if (device.inputStream() != 0 && device.inputChannels() > 0)
        layout.input.push_back(device.inputChannels());
    if (device.outputStream() != 0 && device.outputChannels() > 0)
        layout.output.push_back(device.outputChannels());
    return layout;
}

// Selectors whose values are the driver's streams and controls, which are not HAL objects here.
bool isHidden(AudioObjectPropertySelector s) {
    return s == kAudioDevicePropertyStreams || s == kAudioObjectPropertyControlList ||
           s == kAudioObjectPropertyOwnedObjects;
}

} // namespace

std::shared_ptr<PlugInIODevice> PlugInIODevice::make(AudioObjectID id, pluginhost::PlugIn& plugIn,
                                                     AudioObjectID driverID, PlugInServer& server,
                                                     std::shared_ptr<PlugInGate> gate) {
    // The driver device is built first so that its layout and sample rate can seed the base class.
    // make() returns the object in a shared_ptr, as IODevice derives from enable_shared_from_this.
    auto device = std::make_unique<pluginhost::PlugInDevice>(plugIn, driverID, cycleFrames);
    return std::shared_ptr<PlugInIODevice>(
        new PlugInIODevice(id, plugIn, driverID, server, std::move(gate), std::move(device)));
}

// A driver sample rate of 0 or less gives a nominal rate of 48000; drift starts at 0.
PlugInIODevice::PlugInIODevice(AudioObjectID id, pluginhost::PlugIn& plugIn, AudioObjectID driverID,
                               PlugInServer& server, std::shared_ptr<PlugInGate> gate,
                               std::unique_ptr<pluginhost::PlugInDevice> device)
    : IODevice(id, kAudioDeviceClassID, layoutOf(*device), cycleFrames,
               device->sampleRate() > 0 ? device->sampleRate() : 48000.0, 0.0)
    , plugIn_(plugIn)
    , server_(server)
    , gate_(std::move(gate))
    , driverID_(driverID)
    , device_(std::move(device)) {
    cf::Ref<CFStringRef> uid(
        readDriver<CFStringRef>(plugIn_, driverID_, kAudioDevicePropertyDeviceUID, nullptr));
    uid_ = cf::toString(uid.get()).value_or("");
    // Only output-scope volume controls are kept, each keyed by its element. Other controls and
    // unreadable ones are skipped, and a control whose element cannot be read maps to the main
    // element.
    for (AudioObjectID control : readDriverList(plugIn_, driverID_, kAudioObjectPropertyControlList)) {
        if (readDriver<AudioClassID>(plugIn_, control, kAudioObjectPropertyClass, 0) !=
                kAudioVolumeControlClassID ||
            readDriver<AudioObjectPropertyScope>(plugIn_, control, kAudioControlPropertyScope, 0) !=
                kAudioObjectPropertyScopeOutput)
            continue;
        const auto element = readDriver<AudioObjectPropertyElement>(
            plugIn_, control, kAudioControlPropertyElement, kAudioObjectPropertyElementMain);
        volumes_.push_back({element, control});
    }
}

PlugInIODevice::~PlugInIODevice() {
    haltIO();
}

void PlugInIODevice::detach() {
    // Only the first call goes on; later calls return at once.
    if (detached_.exchange(true, std::memory_order_acq_rel))
        return;
    haltIO(); // no cycle runs after this, and none can start
    // Each client the driver accepted is removed, with this process's pid as when it was added,
    // before the driver device is destroyed.
    std::lock_guard lock(clientsMutex_);
    for (UInt32 client : clients_)
        device_->removeClient(client, getpid());
    clients_.clear();
    // A null device_ makes clientChanged refuse new clients and turns the cycle hooks into no-ops.
    device_.reset();
}

// 0 means the element has no volume control, which answersHere checks.
AudioObjectID PlugInIODevice::volumeControl(AudioObjectPropertyElement element) const {
    for (const auto& v : volumes_)
        if (v.element == element)
            return v.control;
    return 0;
}

std::optional<AudioObjectPropertyAddress> PlugInIODevice::volumeAddressOf(AudioObjectID control) const {
    for (const auto& v : volumes_)
        if (v.control == control)
            return AudioObjectPropertyAddress{kAudioDevicePropertyVolumeScalar,
                                              kAudioObjectPropertyScopeOutput, v.element};
    return std::nullopt;
}

// The selectors answered by the host rather than the driver: class always, alive only once
// detached, buffer size on the main element, and output volume for elements that have a control.
// While the device is attached, alive goes to the driver.
bool PlugInIODevice::answersHere(const AudioObjectPropertyAddress& a) const {
    switch (a.mSelector) {
    case kAudioObjectPropertyClass:
        return true;
    case kAudioDevicePropertyDeviceIsAlive:
        return isDetached();
    case kAudioDevicePropertyBufferFrameSize:
        return a.mElement == kAudioObjectPropertyElementMain;
    case kAudioDevicePropertyVolumeScalar:
        return a.mScope == kAudioObjectPropertyScopeOutput && volumeControl(a.mElement) != 0;
    default:
        return false;
    }
}

bool PlugInIODevice::hasProperty(const AudioObjectPropertyAddress& a) const {
    if (answersHere(a))
        return true;
    // The gate is held before detachment is checked, so a server restart cannot unload the plug-in
    // between the check and the driver call.
    PlugInGate::Shared use(*gate_);
    // Hidden selectors read as absent even when the driver has them.
    return !isDetached() && !isHidden(a.mSelector) && plugIn_.hasProperty(driverID_, a);
}

OSStatus PlugInIODevice::isPropertySettable(const AudioObjectPropertyAddress& a, bool& settable) const {
    if (answersHere(a)) {
        // Of the host-answered properties, only volume can be set.
        settable = a.mSelector == kAudioDevicePropertyVolumeScalar;
        return kAudioHardwareNoError;
    }
    PlugInGate::Shared use(*gate_);
    if (isDetached() || isHidden(a.mSelector))
        return kAudioHardwareUnknownPropertyError;
    Boolean answer = false;
    const OSStatus status = plugIn_.isPropertySettable(driverID_, a, &answer);
    // settable is written only on success; otherwise the caller's value stays.
    if (status == kAudioHardwareNoError)
        settable = answer;
    return status;
}

OSStatus PlugInIODevice::getProperty(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                     PropertyValue& out) const {
    // Selectors not answered here map to 0 and fall through to HalObject. Class goes there too,
    // since no case handles it.
    switch (answersHere(a) ? a.mSelector : 0) {
    case kAudioDevicePropertyDeviceIsAlive:
        // Reached only when detached, as answersHere admits alive only then, so a detached device
        // reads 0.
        out = PropertyValue::scalar<UInt32>(0);
        return kAudioHardwareNoError;
    case kAudioDevicePropertyBufferFrameSize:
        out = PropertyValue::scalar<UInt32>(bufferFrames());
        return kAudioHardwareNoError;
    case kAudioDevicePropertyVolumeScalar: {
        PlugInGate::Shared use(*gate_);
        if (isDetached())
            return kAudioHardwareBadDeviceError;
        Float32 value = 0;
        UInt32 size = sizeof value;
        // Reads the scalar value of the element's control object, not of the device. answersHere
        // has already made sure a control exists for the element.
        const OSStatus status =
            plugIn_.getPropertyData(volumeControl(a.mElement), global(kAudioLevelControlPropertyScalarValue),
                                    0, nullptr, size, &size, &value);
        if (status == kAudioHardwareNoError)
            out = PropertyValue::scalar<Float32>(value);
        return status;
    }
    default:
        return HalObject::getProperty(a, qualifier, out);
    }
}

OSStatus PlugInIODevice::getPropertyDataSize(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                             UInt32& size) const {
    // Host-answered selectors use HalObject's size and data paths.
    if (answersHere(a))
        return HalObject::getPropertyDataSize(a, qualifier, size);
    PlugInGate::Shared use(*gate_);
    if (isDetached())
        return kAudioHardwareBadDeviceError;
    if (isHidden(a.mSelector))
        return kAudioHardwareUnknownPropertyError;
    // Other selectors are handed to the server with the plug-in and driver ID, qualifier included.
    return server_.forwardedDataSize(plugIn_, driverID_, a, qualifier, size);
}

OSStatus PlugInIODevice::getPropertyData(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                         UInt32& ioSize, void* outData) const {
    if (answersHere(a))
        return HalObject::getPropertyData(a, qualifier, ioSize, outData);
    PlugInGate::Shared use(*gate_);
    if (isDetached())
        return kAudioHardwareBadDeviceError;
    if (isHidden(a.mSelector))
        return kAudioHardwareUnknownPropertyError;
    return server_.forwardedData(plugIn_, driverID_, a, qualifier, ioSize, outData);
}

OSStatus PlugInIODevice::setProperty(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                     const void* data, UInt32 size) {
    // Volume is excluded here: unlike the other host-answered selectors, it writes to the driver
    // and so needs the gate.
    if (answersHere(a) && a.mSelector != kAudioDevicePropertyVolumeScalar)
        return HalObject::setProperty(a, qualifier, data, size);
    PlugInGate::Shared use(*gate_);
    if (isDetached())
        return kAudioHardwareBadDeviceError;
    if (a.mSelector == kAudioDevicePropertyVolumeScalar && answersHere(a)) {
        Float32 value = 0;
        if (!readSetValue(data, size, value))
            return kAudioHardwareBadPropertySizeError;
        // NaN and infinities are refused. Finite values are clamped, so 1.5 is stored as 1.0 and
        // -0.2 as 0.0.
        if (!std::isfinite(value))
            return kAudioHardwareIllegalOperationError;
        value = std::clamp(value, 0.0f, 1.0f);
        return plugIn_.setPropertyData(volumeControl(a.mElement),
                                       global(kAudioLevelControlPropertyScalarValue), 0, nullptr,
                                       sizeof value, &value);
    }
    if (isHidden(a.mSelector))
        return kAudioHardwareUnknownPropertyError;
    // Remaining writes go straight to the driver object, with the qualifier.
    return plugIn_.setPropertyData(driverID_, a, qualifier.size, qualifier.data, size, data);
}

OSStatus PlugInIODevice::clientChanged(UInt32 client, ClientEvent event) {
    // detach() holds the same lock while it removes clients. So a client is either added before
    // detach removes them all, or refused after it.
    std::lock_guard lock(clientsMutex_);
    // Once detached, adding or starting a client fails, which refuses the IODevice call. Stopping
    // and destroying succeed, since nothing is left to undo.
    if (!device_)
        return event == ClientEvent::Created || event == ClientEvent::Starting ? kAudioHardwareBadDeviceError
                                                                               : kAudioHardwareNoError;
    switch (event) {
    case ClientEvent::Created: {
        const OSStatus status = device_->addClient(client, getpid(), "");
        // Only clients the driver accepted are recorded, so neither Destroyed nor detach() removes
        // one it refused.
        if (status == kAudioHardwareNoError)
            clients_.insert(client);
        return status;
    }
    case ClientEvent::Starting:
        return device_->startIO(client);
    case ClientEvent::Stopped:
        // The driver's stop status is ignored; the procedure stops in the host either way.
        device_->stopIO(client);
        return kAudioHardwareNoError;
    case ClientEvent::Destroyed:
        // An erase that returns 0 means the client was never added or detach already removed it,
        // so removeClient runs at most once per client.
        if (clients_.erase(client) > 0)
            device_->removeClient(client, getpid());
        return kAudioHardwareNoError;
    }
    return kAudioHardwareNoError;
}

void PlugInIODevice::cycleEnded() {
    // The plug-in is loaded while a cycle runs: detaching waits for the cycle before anything unloads.
    if (device_ && plugIn_.failed())
        plugIn_.reportFailure();
}

void PlugInIODevice::produceInput(AudioBufferList& input, Float64, UInt32) {
    // Each client reads its own input from the driver (produceClientInput); nothing is shared.
    for (UInt32 i = 0; i < input.mNumberBuffers; ++i)
        if (input.mBuffers[i].mData)
            std::memset(input.mBuffers[i].mData, 0, input.mBuffers[i].mDataByteSize);
}

void PlugInIODevice::produceClientInput(UInt32 client, AudioBufferList& input, Float64 sampleTime,
                                        UInt32 frames) {
    // Only the first buffer is filled, matching the at-most-one input stream of the layout.
    if (!device_ || input.mNumberBuffers == 0 || !input.mBuffers[0].mData)
        return;
    const pluginhost::PlugInDevice::ClientInput reader{client,
                                                       static_cast<Float32*>(input.mBuffers[0].mData)};
    pluginhost::PlugInDevice::Cycle cycle;
    cycle.frameCount = frames;
    cycle.inputSampleTime = sampleTime;
    // The cycle starts at sampleTime. With sampleTime 1024 and 512 frames, input is stamped 1024
    // and output 1536, each with its host time on the device's clock.
    cycle.outputSampleTime = sampleTime + frames;
    cycle.inputHostTime = hostTimeAt(cycle.inputSampleTime);
    cycle.outputHostTime = hostTimeAt(cycle.outputSampleTime);
    cycle.inputs = &reader;
    cycle.inputCount = 1;
    device_->runIOCycle(cycle);
}

void PlugInIODevice::consumeOutput(AudioBuffers& output, Float64 sampleTime, UInt32 frames) {
    if (!device_ || output.streamChannels().empty())
        return;
    // Client number 0, which no procedure has since their numbers start at 1, carries the mix from
    // stream 0 only.
    const pluginhost::PlugInDevice::ClientOutput mix{0, output.stream(0)};
    pluginhost::PlugInDevice::Cycle cycle;
    cycle.frameCount = frames;
    // Here output is stamped at sampleTime and input at sampleTime − frames: for 512 frames at
    // 1536, that is 1536 and 1024.
    cycle.inputSampleTime = sampleTime - frames;
    cycle.outputSampleTime = sampleTime;
    cycle.inputHostTime = hostTimeAt(cycle.inputSampleTime);
    cycle.outputHostTime = hostTimeAt(cycle.outputSampleTime);
    cycle.outputs = &mix;
    cycle.outputCount = 1;
    device_->runIOCycle(cycle);
}

} // namespace host
