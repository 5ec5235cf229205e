/*
 * Implements the device's non-real-time side: construction, stream and control registration,
 * handler swaps, and the server's client and I/O start and stop requests. Streams and controls are
 * added under both objectsMutex_ and ioLock_, so property readers holding the mutex and the I/O
 * path holding ioLock_ each see a consistent list. Clients, the running-client list and the
 * handlers live under ioLock_. StartIO and StopIO keep runningCount_ equal to the running list's
 * size, so IsRunning and the clock can read it without the lock. The first StartIO re-anchors the
 * clock that GetZeroTimeStamp reads.
 */
#include <aspl/Device.h>

#include "HostClock.h"

#include <algorithm>

namespace aspl {

Device::Device(std::shared_ptr<const Context> context, const DeviceParameters& params)
    : Object(std::move(context), kAudioDeviceClassID, kAudioObjectClassID)
    , params_(params)
    , controlHandler_(std::make_shared<ControlRequestHandler>())
    , ioHandler_(std::make_shared<IORequestHandler>()) {
    // A rate of 0 is only traced, not refused; the real-time clock then reports the device as not
    // running.
    if (params_.SampleRate == 0)
        GetContext()->GetTracer().Message("Device: '%s' has a sample rate of 0", params_.DeviceUID.c_str());
}

Device::~Device() = default;

std::string Device::GetName() const {
    return params_.Name;
}

UInt32 Device::GetZeroTimeStampPeriod() const {
    // E.g. ZeroTimeStampPeriod 0 at 48000 Hz gives 48000, one zero stamp a second; a period of 512
    // gives 512.
    return params_.ZeroTimeStampPeriod != 0 ? params_.ZeroTimeStampPeriod : params_.SampleRate;
}

std::shared_ptr<Stream> Device::AddStreamAsync(const StreamParameters& params) {
    auto stream = std::make_shared<Stream>(GetContext(), params);
    AddStreamAsync(stream);
    return stream;
}

// Both controls take the stream's scope so GetVolumeControl and GetMuteControl find them by it;
// they are added before the stream, and each add sends its own change notification.
std::shared_ptr<Stream> Device::AddStreamWithControlsAsync(const StreamParameters& params) {
    auto stream = std::make_shared<Stream>(GetContext(), params);
    VolumeControlParameters volumeParams;
    volumeParams.Scope = stream->GetScope();
    MuteControlParameters muteParams;
    muteParams.Scope = stream->GetScope();
    auto volume = std::make_shared<VolumeControl>(GetContext(), volumeParams);
    auto mute = std::make_shared<MuteControl>(GetContext(), muteParams);
    stream->AttachVolumeControl(volume);
    stream->AttachMuteControl(mute);
    AddControlAsync(volume);
    AddControlAsync(mute);
    AddStreamAsync(stream);
    return stream;
}

void Device::AddStreamAsync(std::shared_ptr<Stream> stream) {
    if (!stream)
        return;
    // The owner is set before the stream enters the list, so no reader under either lock sees it
    // unowned.
    stream->SetOwnerID(GetID());
    {
        // Locked in the order objectsMutex_ then ioLock_; every path that takes both must keep
        // that order to avoid deadlock.
        std::lock_guard objectsLock(objectsMutex_);
        std::lock_guard ioLock(ioLock_);
        streams_.push_back(std::move(stream));
    }
    NotifyPropertiesChanged({kAudioDevicePropertyStreams, kAudioObjectPropertyOwnedObjects});
}

void Device::AddControlAsync(std::shared_ptr<Object> control) {
    if (!control)
        return;
    control->SetOwnerID(GetID());
    {
        std::lock_guard objectsLock(objectsMutex_);
        std::lock_guard ioLock(ioLock_);
        controls_.push_back(std::move(control));
    }
    NotifyPropertiesChanged({kAudioObjectPropertyControlList, kAudioObjectPropertyOwnedObjects});
}

std::vector<std::shared_ptr<Stream>> Device::GetStreams() const {
    std::lock_guard lock(objectsMutex_);
    return streams_;
}

// Linear scan in insertion order: with two volume controls on one scope, the one added first wins.
std::shared_ptr<VolumeControl> Device::GetVolumeControl(AudioObjectPropertyScope scope) const {
    std::lock_guard lock(objectsMutex_);
    for (const auto& c : controls_)
        if (auto v = std::dynamic_pointer_cast<VolumeControl>(c); v && v->GetScope() == scope)
            return v;
    return nullptr;
}

std::shared_ptr<MuteControl> Device::GetMuteControl(AudioObjectPropertyScope scope) const {
    std::lock_guard lock(objectsMutex_);
    for (const auto& c : controls_)
        if (auto m = std::dynamic_pointer_cast<MuteControl>(c); m && m->GetScope() == scope)
            return m;
    return nullptr;
}

std::vector<std::shared_ptr<Object>> Device::GetOwnedObjects() const {
    std::lock_guard lock(objectsMutex_);
    std::vector<std::shared_ptr<Object>> owned(streams_.begin(), streams_.end());
    owned.insert(owned.end(), controls_.begin(), controls_.end());
    return owned;
}

// Null restores the default handler, so controlHandler_ and ioHandler_ are never null when called.
void Device::SetControlHandler(std::shared_ptr<ControlRequestHandler> handler) {
    if (!handler)
        handler = std::make_shared<ControlRequestHandler>();
    std::shared_ptr<ControlRequestHandler> old;
    {
        std::lock_guard lock(ioLock_);
        // Swapped under ioLock_, so StartIO, StopIO and I/O operations see either the old handler
        // or the new one as a whole.
        old = std::exchange(controlHandler_, std::move(handler));
    }
    // `old` is released here, outside the lock: its destructor may take time.
}

void Device::SetIOHandler(std::shared_ptr<IORequestHandler> handler) {
    if (!handler)
        handler = std::make_shared<IORequestHandler>();
    std::shared_ptr<IORequestHandler> old;
    {
        std::lock_guard lock(ioLock_);
        old = std::exchange(ioHandler_, std::move(handler));
    }
    // `old` is released here, outside the lock.
}

OSStatus Device::AddClient(const AudioServerPlugInClientInfo& info) {
    Client client;
    client.ClientID = info.mClientID;
    client.ProcessID = info.mProcessID;
    client.IsNativeEndian = info.mIsNativeEndian;
    client.BundleID = cf::toString(info.mBundleID).value_or("");

    std::shared_ptr<ControlRequestHandler> handler;
    {
        std::lock_guard lock(ioLock_);
        // A client ID already present is refused before the handler is asked.
        if (FindClient(info.mClientID))
            return kAudioHardwareIllegalOperationError;
        handler = controlHandler_;
    }
    // The handler runs on a copied pointer without ioLock_ held, so a slow accept does not stall
    // I/O operations, which only try the lock.
    const OSStatus status = handler->OnAddClient(client);
    if (status != noErr)
        return status;
    // Only an accepted client is recorded; a refusal leaves clients_ unchanged.
    std::lock_guard lock(ioLock_);
    clients_.push_back(std::move(client));
    return noErr;
}

OSStatus Device::RemoveClient(const AudioServerPlugInClientInfo& info) {
    Client removed;
    std::shared_ptr<ControlRequestHandler> handler;
    {
        std::lock_guard lock(ioLock_);
        auto it = std::find_if(clients_.begin(), clients_.end(),
                               [&](const Client& c) { return c.ClientID == info.mClientID; });
        // An unknown client ID returns kAudioHardwareBadObjectError and changes nothing.
        if (it == clients_.end())
            return kAudioHardwareBadObjectError;
        removed = std::move(*it);
        clients_.erase(it);
        handler = controlHandler_;
        // A client that goes without stopping stops now.
        auto running = std::find(runningClients_.begin(), runningClients_.end(), info.mClientID);
        // E.g. with clients 3 and 7 running, removing 7 leaves 3 and a count of 1 without
        // OnStopIO; had 7 been the only one, OnStopIO would run here.
        if (running != runningClients_.end()) {
            runningClients_.erase(running);
            runningCount_.store(static_cast<UInt32>(runningClients_.size()), std::memory_order_release);
            if (runningClients_.empty())
                controlHandler_->OnStopIO();
        }
    }
    // OnRemoveClient runs after the lock is released, with the removed entry.
    handler->OnRemoveClient(removed);
    return noErr;
}

OSStatus Device::StartIO(UInt32 clientID) {
    std::lock_guard lock(ioLock_);
    // A repeated start from a running client is a no-op success, so each client is counted once.
    if (std::find(runningClients_.begin(), runningClients_.end(), clientID) != runningClients_.end())
        return noErr;
    // Only the 0-to-1 transition asks the handler; if it refuses, nothing is recorded and the
    // device stays stopped.
    if (runningClients_.empty()) {
        const OSStatus status = controlHandler_->OnStartIO();
        if (status != noErr)
            return status;
        // The clock starts again from sample time 0 with a new seed.
        anchorHostTime_.store(hostClockNow(), std::memory_order_relaxed);
        // A new seed marks the restarted timeline as distinct from the previous run's.
        clockSeed_.fetch_add(1, std::memory_order_relaxed);
    }
    runningClients_.push_back(clientID);
    runningCount_.store(static_cast<UInt32>(runningClients_.size()), std::memory_order_release);
    return noErr;
}

OSStatus Device::StopIO(UInt32 clientID) {
    std::lock_guard lock(ioLock_);
    auto it = std::find(runningClients_.begin(), runningClients_.end(), clientID);
    // Stopping a client that is not running returns kAudioHardwareNotRunningError and changes
    // nothing.
    if (it == runningClients_.end())
        return kAudioHardwareNotRunningError;
    runningClients_.erase(it);
    runningCount_.store(static_cast<UInt32>(runningClients_.size()), std::memory_order_release);
    if (runningClients_.empty())
        controlHandler_->OnStopIO();
    return noErr;
}

} // namespace aspl
