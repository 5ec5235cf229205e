/*
 * Models the I/O side of an audio device. Clients register procedures and start or stop them, and
 * a null ID counts starts of the device itself; while anything is started, the shared
 * IOCycleRunner gets the device and runCycle is called as cycles fall due. Each cycle produces
 * input, calls every started procedure with time stamps from the device clock, mixes their output
 * unless the owner is muted, and hands the mix to consumeOutput and the taps. The clock maps
 * sample time to host time through an anchor (host time, sample time, rate), which is reset on
 * start from idle and moved on rate, drift and jump changes. ioMutex_ guards procedures and clock
 * state, controlMutex_ serializes start and stop, and calls made from inside a cycle take neither.
 */
#include "IODevice.h"

#include "IOCycleRunner.h"
#include "ProcessObject.h"

#include <CoreAudio/HostTime.h>
#include <Dispatch/Dispatch.h>

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// The device whose cycle the current thread is running, so that HAL calls made from inside an I/O
// procedure do not wait for the lock that the cycle already holds.
thread_local const IODevice* cycleOwner = nullptr;

// IOProc IDs are tokens, unique in the process, so that one procedure can be registered several times.
std::atomic<uintptr_t> nextProcToken{0x1000};

// The first token is 0x1000 and each next one is 0x10 higher, so the IDs stay non-null; startIO
// and stopIO reserve null for the device's own starts.
AudioDeviceIOProcID newProcID() {
    const uintptr_t token = nextProcToken.fetch_add(0x10);
    return reinterpret_cast<AudioDeviceIOProcID>(token);
}

} // namespace

// Sums the channel counts of the streams in one direction: input streams {2, 1} give 3, and no
// streams give 0.
UInt32 StreamLayout::channels(bool isInput) const {
    UInt32 n = 0;
    for (UInt32 c : isInput ? input : output)
        n += c;
    return n;
}

// The buffer size is clamped into 1..maxBufferFrames, and every buffer is sized for
// maxBufferFrames, so later buffer-size changes never reallocate.
IODevice::IODevice(AudioObjectID id, AudioClassID classID, StreamLayout layout, UInt32 bufferFrames,
                   double nominalRate, double driftPpm)
    : HalObject(id, classID)
    , layout_(std::move(layout))
    , bufferFrames_(std::clamp<UInt32>(bufferFrames, 1, maxBufferFrames))
    , nominalRate_(nominalRate)
    , driftPpm_(driftPpm)
    , input_(layout_.input, maxBufferFrames)
    , mix_(layout_.output, maxBufferFrames) {}

IODevice::~IODevice() {
    haltIO();
}

// True only on a thread inside this device's cycleLocked, which already holds ioMutex_. Taking
// controlMutex_ there would reverse the control-then-io order that startIO uses, so callers skip
// both locks.
bool IODevice::insideCycle() const {
    return cycleOwner == this;
}

// Destroyed entries stay in procs_ only when destroyed during a cycle, and they are never found
// again.
IODevice::IOProc* IODevice::find(AudioDeviceIOProcID id) {
    for (auto& p : procs_)
        if (!p->destroyed && p->id == id)
            return p.get();
    return nullptr;
}

bool IODevice::anyStarted() const {
    if (hardwareStarts_ > 0)
        return true;
    return std::any_of(procs_.begin(), procs_.end(),
                       [](const auto& p) { return p->started && !p->destroyed; });
}

// The entry and its output buffers are built before locking. If clientChanged refuses, the entry
// is dropped and outID is left unchanged. Inside a cycle the entry is appended past the count
// cycleLocked captured.
OSStatus IODevice::createIOProc(AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID* outID,
                                std::shared_ptr<ProcessObject> owner) {
    auto entry = std::make_unique<IOProc>();
    entry->id = newProcID();
    entry->proc = proc;
    entry->clientData = clientData;
    entry->owner = std::move(owner);
    entry->output = std::make_unique<AudioBuffers>(layout_.output, maxBufferFrames);
    entry->client = nextClient_.fetch_add(1);
    std::unique_lock lock(ioMutex_, std::defer_lock);
    if (!insideCycle())
        lock.lock();
    if (const OSStatus status = clientChanged(entry->client, ClientEvent::Created);
        status != kAudioHardwareNoError)
        return status;
    *outID = entry->id;
    procs_.push_back(std::move(entry));
    return kAudioHardwareNoError;
}

OSStatus IODevice::destroyIOProc(AudioDeviceIOProcID id) {
    const bool inside = insideCycle();
    bool stopRunner = false;
    {
        std::unique_lock lock(ioMutex_, std::defer_lock);
        if (!inside)
            lock.lock();
        IOProc* p = find(id);
        if (p == nullptr)
            return kAudioHardwareIllegalOperationError;
        const bool wasStarted = p->started;
        p->started = false;
        p->destroyed = true;
        if (wasStarted)
            clientChanged(p->client, ClientEvent::Stopped);
        clientChanged(p->client, ClientEvent::Destroyed);
        if (!inside) {
            procs_.erase(
                std::remove_if(procs_.begin(), procs_.end(), [](const auto& e) { return e->destroyed; }),
                procs_.end());
        }
        if (wasStarted && !anyStarted()) {
            running_.store(false, std::memory_order_release);
            stopRunner = true;
        }
    }
    if (stopRunner)
        IOCycleRunner::shared().stop(*this);
    return kAudioHardwareNoError;
}

// Starting a procedure that already runs sends no second Starting event. On a running device the
// procedure simply joins the next cycle at the current sample time.
OSStatus IODevice::startIO(AudioDeviceIOProcID id) {
    const bool inside = insideCycle();
    std::unique_lock control(controlMutex_, std::defer_lock);
    if (!inside)
        control.lock();
    if (!canRun())
        return kAudioHardwareBadDeviceError;
    bool startRunner = false;
    bool bufferChanged = false;
    {
        std::unique_lock lock(ioMutex_, std::defer_lock);
        if (!inside)
            lock.lock();
        if (id == nullptr) {
            ++hardwareStarts_;
        } else {
            IOProc* p = find(id);
            if (p == nullptr)
                return kAudioHardwareIllegalOperationError;
            if (!p->started) {
                if (const OSStatus status = clientChanged(p->client, ClientEvent::Starting);
                    status != kAudioHardwareNoError)
                    return status;
            }
            p->started = true;
        }
        if (!running_.load(std::memory_order_acquire)) {
            // A device that starts from idle begins its sample times at 0.
            nextSample_ = 0;
            anchorSample_ = 0;
            anchorHost_ = AudioGetCurrentHostTime();
            anchorRate_ = clockRate();
            // epoch_ counts breaks in the timeline; it travels to the taps with each rendered
            // buffer.
            ++epoch_;
            pendingDelay_ = 0;
            pendingSkips_ = 0;
            schedule_.skipUntil(anchorHost_); // faults of a time the device did not run never come
            // Faults due by the first cycle's host time are armed now; a buffer-size change among
            // them is announced only after the locks are released.
            bufferChanged = armScheduledFaults();
            running_.store(true, std::memory_order_release);
            startRunner = true;
        }
    }
    if (startRunner)
        IOCycleRunner::shared().start(shared_from_this());
    if (bufferChanged)
        announceBufferChangeLater(); // the caller may be in the middle of moving clients between devices
    return kAudioHardwareNoError;
}

OSStatus IODevice::stopIO(AudioDeviceIOProcID id) {
    const bool inside = insideCycle();
    std::unique_lock control(controlMutex_, std::defer_lock);
    if (!inside)
        control.lock();
    bool stopRunner = false;
    {
        std::unique_lock lock(ioMutex_, std::defer_lock);
        if (!inside)
            lock.lock();
        if (id == nullptr) {
            // Extra hardware stops never push the count below zero.
            if (hardwareStarts_ > 0)
                --hardwareStarts_;
        } else {
            IOProc* p = find(id);
            if (p == nullptr)
                return kAudioHardwareIllegalOperationError;
            if (p->started)
                clientChanged(p->client, ClientEvent::Stopped);
            p->started = false;
        }
        if (running_.load(std::memory_order_acquire) && !anyStarted()) {
            running_.store(false, std::memory_order_release);
            stopRunner = true;
        }
    }
    if (control.owns_lock())
        control.unlock(); // the runner may wait for its thread, which nothing here may hold up
    if (stopRunner)
        IOCycleRunner::shared().stop(*this);
    return kAudioHardwareNoError;
}

// Forces every start off, including the device's own; procedures stay registered, and destroyed
// ones get no Stopped event.
void IODevice::haltIO() {
    {
        std::lock_guard control(controlMutex_);
        std::lock_guard lock(ioMutex_);
        for (auto& p : procs_) {
            if (p->started && !p->destroyed)
                clientChanged(p->client, ClientEvent::Stopped);
            p->started = false;
        }
        hardwareStarts_ = 0;
        running_.store(false, std::memory_order_release);
    }
    IOCycleRunner::shared().stop(*this);
}

// Both counts leave out entries destroyed mid-cycle that still wait for removal.
std::size_t IODevice::ioProcCount() const {
    std::lock_guard lock(ioMutex_);
    return static_cast<std::size_t>(
        std::count_if(procs_.begin(), procs_.end(), [](const auto& p) { return !p->destroyed; }));
}

std::size_t IODevice::runningIOProcCount() const {
    std::lock_guard lock(ioMutex_);
    return static_cast<std::size_t>(std::count_if(procs_.begin(), procs_.end(),
                                                  [](const auto& p) { return !p->destroyed && p->started; }));
}

// For example, 48000 Hz with +100 ppm drift gives 48004.8 Hz.
double IODevice::clockRate() const {
    return nominalRate() * (1.0 + driftPpm() * 1e-6);
}

void IODevice::reanchor() {
    // The next cycle begins where the old clock put it; from there on the new clock counts.
    anchorHost_ = hostTimeOfSample(nextSample_);
    anchorSample_ = nextSample_;
    anchorRate_ = clockRate();
}

void IODevice::setNominalRate(double rate) {
    {
        std::lock_guard lock(ioMutex_);
        nominalRate_.store(rate, std::memory_order_release);
        // A stopped device needs no re-anchoring, because startIO sets a fresh anchor.
        if (running_.load(std::memory_order_acquire))
            reanchor();
    }
    IOCycleRunner::shared().poke();
}

void IODevice::setDriftPpm(double ppm) {
    {
        std::lock_guard lock(ioMutex_);
        driftPpm_.store(ppm, std::memory_order_release);
        if (running_.load(std::memory_order_acquire))
            reanchor();
    }
    IOCycleRunner::shared().poke();
}

uint64_t IODevice::hostTimeOfSample(double sampleTime) const TOLVI_NONBLOCKING {
    // With a host clock of 1e9 ticks per second at 48000 Hz, a sample 480 frames past the anchor
    // lands 10,000,000 ticks (10 ms) after anchorHost_. Samples before the anchor give earlier
    // times through unsigned wraparound.
    const double ticks = (sampleTime - anchorSample_) * AudioGetHostClockFrequency() / anchorRate_;
    return anchorHost_ + static_cast<uint64_t>(std::llround(ticks));
}

double IODevice::ticksPerFrame() const TOLVI_NONBLOCKING {
    return AudioGetHostClockFrequency() / anchorRate_;
}

uint64_t IODevice::nextCycleHostTime() const {
    std::lock_guard lock(ioMutex_);
    return nextCycleHostTimeLocked();
}

uint64_t IODevice::nextCycleHostTimeLocked() const {
    // A cycle falls due once its last input frame has arrived: with nextSample_ 0 and 512 frames
    // at 48 kHz, that is about 10.7 ms after the anchor, plus any pending delay.
    return hostTimeOfSample(nextSample_ + bufferFrames()) + pendingDelay_;
}

uint64_t IODevice::cycleTicks() const {
    // Uses the current clock rate rather than the anchored one, truncated to whole ticks; it only
    // sizes the runner's lateness window.
    return static_cast<uint64_t>(bufferFrames() * AudioGetHostClockFrequency() / clockRate());
}

void IODevice::delayNextCycle(uint64_t ticks) {
    {
        std::lock_guard lock(ioMutex_);
        // Delays add up until the next cycle runs, which clears them, so each delay holds back a
        // single cycle.
        pendingDelay_ += ticks;
    }
    IOCycleRunner::shared().poke();
}

// No poke: timing is unchanged, and each skip turns one due cycle into missCycle.
void IODevice::skipCycles(UInt32 count) {
    std::lock_guard lock(ioMutex_);
    pendingSkips_ += count;
}

void IODevice::jumpSampleTime(int64_t frames) {
    std::lock_guard lock(ioMutex_);
    applyJump(frames);
}

void IODevice::applyJump(int64_t frames) {
    // Host time goes on where it was: the clock's anchor moves with the sample time.
    const double jump = std::max(static_cast<double>(frames), -nextSample_);
    nextSample_ += jump;
    anchorSample_ += jump;
    ++epoch_;
}

bool IODevice::setBufferFrames(UInt32 frames) {
    bool changed = false;
    {
        std::lock_guard lock(ioMutex_);
        changed = applyBufferFrames(frames);
    }
    if (changed) {
        IOCycleRunner::shared().poke();
        bufferFramesChanged();
    }
    return changed;
}

// Out-of-range or unchanged sizes are refused. No re-anchoring is needed, since the next deadline
// is computed from nextSample_ plus the new size.
bool IODevice::applyBufferFrames(UInt32 frames) {
    if (frames < minBufferFrames || frames > maxBufferFrames || frames == bufferFrames())
        return false;
    bufferFrames_.store(frames, std::memory_order_release);
    return true;
}

// Locked because runCycle and startIO read schedule_ under ioMutex_.
void IODevice::scheduleFaults(const std::vector<CycleFaultConfig>& schedule, uint64_t originTicks) {
    std::lock_guard lock(ioMutex_);
    schedule_.reset(schedule, originTicks, AudioGetHostClockFrequency());
}

bool IODevice::armScheduledFaults() {
    bool bufferChanged = false;
    // A fault due by the time the next cycle is due applies to that cycle.
    const uint64_t due = nextCycleHostTimeLocked();
    for (const auto& f : schedule_.take(due)) {
        switch (f.kind) {
        case CycleFaultConfig::Kind::Late:
            // value here is in seconds: it is scaled to host ticks.
            pendingDelay_ += static_cast<uint64_t>(std::llround(f.value * AudioGetHostClockFrequency()));
            break;
        case CycleFaultConfig::Kind::Skip:
            pendingSkips_ += static_cast<UInt32>(f.value);
            break;
        case CycleFaultConfig::Kind::Jump:
            applyJump(static_cast<int64_t>(f.value));
            break;
        case CycleFaultConfig::Kind::BufferFrames:
            // applyBufferFrames runs before the ||, so every buffer fault applies and the last
            // accepted size wins.
            bufferChanged = applyBufferFrames(static_cast<UInt32>(f.value)) || bufferChanged;
            break;
        }
    }
    return bufferChanged;
}

void IODevice::missCycle(UInt32 frames) {
    // No client runs for these frames: what came in is lost, and the device plays silence.
    mix_.reset(frames, true);
    // Sample time advances anyway, so the procedures see a gap of one buffer in their time stamps.
    consumeOutput(mix_, nextSample_ + frames, frames);
    nextSample_ += frames;
}

void IODevice::fillTimeStamp(AudioTimeStamp& ts, double sampleTime) const {
    ts = AudioTimeStamp{};
    ts.mSampleTime = sampleTime;
    ts.mHostTime = hostTimeOfSample(sampleTime);
    // The rate scalar is the anchored rate over the nominal one, for example 1.0001 at +100 ppm.
    ts.mRateScalar = anchorRate_ / nominalRate();
    ts.mFlags =
        kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid | kAudioTimeStampRateScalarValid;
}

bool IODevice::runCycle(uint64_t dueBy) {
    bool bufferChanged = false;
    {
        std::lock_guard lock(ioMutex_);
        // False tells runDue to stop looping: the device stopped, or its next cycle is not yet
        // due.
        if (!running_.load(std::memory_order_acquire) || nextCycleHostTimeLocked() > dueBy)
            return false;
        // Cleared before the cycle runs so a delay holds back only this cycle; faults armed below
        // may add a new one.
        pendingDelay_ = 0;
        if (pendingSkips_ > 0) {
            --pendingSkips_;
            missCycle(bufferFrames());
        } else {
            cycleLocked();
        }
        cycleEnded();
        bufferChanged = armScheduledFaults();
    }
    if (!bufferChanged)
        return true;
    IOCycleRunner::shared().poke();
    if (IOCycleRunner::shared().onRunnerThread())
        announceBufferChangeLater();
    else
        bufferFramesChanged(); // on the thread that advances virtual time, which waits for nobody
    return true;
}

void IODevice::announceBufferChangeLater() {
    // The main queue holds only a weak reference: a device destroyed before the block runs is
    // neither kept alive nor called.
    std::weak_ptr<IODevice> weak = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto self = weak.lock())
            self->bufferFramesChanged();
    });
}

void IODevice::cycleLocked() {
    // Saved and restored so a cycle run from inside another device's cycle hands ownership back
    // when it ends.
    const IODevice* previousOwner = cycleOwner;
    cycleOwner = this;
    const UInt32 frames = bufferFrames();
    const double start = nextSample_;

    // The cycle happens once the input frames [start, start + frames) have arrived; the output it
    // produces plays right after.
    AudioTimeStamp inputTime, now, outputTime;
    fillTimeStamp(inputTime, start);
    fillTimeStamp(now, start + frames);
    fillTimeStamp(outputTime, start + frames);

    AudioBufferList* input = input_.reset(frames, false);
    produceInput(*input, start, frames);
    mix_.reset(frames, true);

    // Procedures created during the cycle wait for the next one.
    const std::size_t count = procs_.size();
    const bool tapped = feedsTaps() && !layout_.output.empty();
    for (std::size_t i = 0; i < count; ++i) {
        // Entries are held by unique_ptr, so p stays valid even when a procedure appends to procs_
        // and the vector reallocates.
        IOProc& p = *procs_[i];
        if (!p.started || p.destroyed)
            continue;
        AudioBufferList* out = p.output->reset(frames, true);
        input = input_.reset(frames, false); // a procedure may have changed the list it was given
        // Each client gets its own copy of the input, so one procedure's changes never reach the
        // next.
        produceClientInput(p.client, *input, start, frames);
        p.proc(id(), &now, input, &inputTime, out, &outputTime, p.clientData);
        if (p.destroyed)
            continue;
        // Procedures without an owner are always mixed and never tapped.
        if (!p.owner || !p.owner->isMuted())
            mix_.add(*p.output, frames);
        if (p.owner && tapped)
            p.owner->rendered(RenderedOutput{id(), p.output->list(), frames, outputTime.mSampleTime,
                                             outputTime.mHostTime, ticksPerFrame(), epoch_});
    }
    consumeOutput(mix_, start + frames, frames);
    nextSample_ = start + frames;
    // Drops entries destroyed during this cycle; destroyIOProc left them in place so the indices
    // above stayed valid.
    procs_.erase(std::remove_if(procs_.begin(), procs_.end(), [](const auto& e) { return e->destroyed; }),
                 procs_.end());
    cycleOwner = previousOwner;
}

bool IODevice::isDirectionScope(AudioObjectPropertyScope scope) {
    return scope == kAudioObjectPropertyScopeInput || scope == kAudioObjectPropertyScopeOutput;
}

// Device-wide means the main element in the global, input or output scope.
bool IODevice::isDeviceWide(const AudioObjectPropertyAddress& a) {
    return a.mElement == kAudioObjectPropertyElementMain &&
           (a.mScope == kAudioObjectPropertyScopeGlobal || isDirectionScope(a.mScope));
}

PropertyValue IODevice::streamConfiguration(AudioObjectPropertyScope scope) const {
    // Any scope but input reads the output layout. Output streams {2, 2} give two buffers of two
    // channels each, with zero size and no data.
    const std::vector<UInt32>& streams =
        scope == kAudioObjectPropertyScopeInput ? layout_.input : layout_.output;
    std::vector<std::byte> bytes(TOLVI_AUDIO_BUFFER_LIST_SIZE(streams.size()));
    auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
    list->mNumberBuffers = static_cast<UInt32>(streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i)
        list->mBuffers[i] = AudioBuffer{streams[i], 0, nullptr};
    return PropertyValue::bytes(std::move(bytes));
}

// nullopt means the selector is not one of these I/O properties; false means it is, but the
// address does not fit.
std::optional<bool> IODevice::hasIOProperty(const AudioObjectPropertyAddress& a) {
    switch (a.mSelector) {
    case kAudioDevicePropertyNominalSampleRate:
    case kAudioDevicePropertyDeviceIsRunning:
    case kAudioDevicePropertyBufferFrameSize:
        return isDeviceWide(a);
    case kAudioDevicePropertyStreamConfiguration:
        return isDirectionScope(a.mScope) && a.mElement == kAudioObjectPropertyElementMain;
    default:
        return std::nullopt;
    }
}

// The address is not checked here: the scope only picks the stream direction, and hasIOProperty
// decides which addresses exist.
bool IODevice::readIOProperty(const AudioObjectPropertyAddress& a, PropertyValue& out) const {
    switch (a.mSelector) {
    case kAudioDevicePropertyNominalSampleRate:
        out = PropertyValue::scalar<Float64>(nominalRate());
        return true;
    case kAudioDevicePropertyDeviceIsRunning:
        out = PropertyValue::scalar<UInt32>(isRunning() ? 1 : 0);
        return true;
    case kAudioDevicePropertyBufferFrameSize:
        out = PropertyValue::scalar<UInt32>(bufferFrames());
        return true;
    case kAudioDevicePropertyStreamConfiguration:
        out = streamConfiguration(a.mScope);
        return true;
    default:
        return false;
    }
}

} // namespace host
