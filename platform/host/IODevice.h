// A device object that runs I/O cycles: its I/O procedures, its clock and its cycle. Hardware devices
// derive from it; devices of plug-ins and aggregate devices can too, by providing where input comes
// from and where the mixed output goes.
//
// Threads: the HAL calls (create, destroy, start, stop) come from any thread and may come from inside
// an I/O procedure on the I/O thread (see IOCycleRunner). A cycle runs under the I/O lock, so stop can
// wait for a running cycle: once stop returns, the stopped procedure is not called again.
#pragma once

#include "AudioBuffers.h"
#include "CycleFaultSchedule.h"
#include "HalObject.h"

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

class ProcessObject;

// Channel counts of the streams of each direction.
struct StreamLayout {
    std::vector<UInt32> input;
    std::vector<UInt32> output;

    UInt32 channels(bool isInput) const;
};

class IODevice : public HalObject, public std::enable_shared_from_this<IODevice> {
public:
    // I/O buffers hold 16 to this many frames.
    static constexpr UInt32 minBufferFrames = 16;
    static constexpr UInt32 maxBufferFrames = 8192;

    IODevice(AudioObjectID id, AudioClassID classID, StreamLayout layout, UInt32 bufferFrames,
             double nominalRate, double driftPpm);
    ~IODevice() override;

    // `owner` is the process the procedure runs in (none: a procedure of no process): its output is left
    // out of what the device plays while a tap mutes the process, and reaches the taps that capture it.
    OSStatus createIOProc(AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID* outID,
                          std::shared_ptr<ProcessObject> owner = nullptr);
    OSStatus destroyIOProc(AudioDeviceIOProcID id);
    // A null ID starts or stops the device's hardware alone (kept running as long as it is started).
    OSStatus startIO(AudioDeviceIOProcID id);
    OSStatus stopIO(AudioDeviceIOProcID id);
    // Stops every procedure (device gone, host shutting down); the registrations stay.
    void haltIO();

    bool isRunning() const { return running_.load(std::memory_order_acquire); }
    std::size_t ioProcCount() const;
    std::size_t runningIOProcCount() const;

    // The device's UID, as the object model finds devices by it (whether or not a client may read it).
    virtual const std::string& uid() const = 0;
    const StreamLayout& layout() const { return layout_; }
    UInt32 bufferFrames() const { return bufferFrames_.load(std::memory_order_acquire); }
    double nominalRate() const { return nominalRate_.load(std::memory_order_acquire); }
    double driftPpm() const { return driftPpm_.load(std::memory_order_acquire); }
    // Frames per second of the device's own clock: nominal rate × (1 + drift).
    double clockRate() const;
    // Takes effect at the next cycle; sample times continue, host times follow the new clock.
    void setNominalRate(double rate);
    void setDriftPpm(double ppm);

    // What the device's inputs hear at these sample times, for an aggregate device that includes it.
    // Inputs that only exist within a cycle (a driver's) give silence.
    void inputAt(AudioBufferList& input, Float64 sampleTime, UInt32 frames) {
        produceInput(input, sampleTime, frames);
    }

    // Faults of the I/O cycle, as a device under load shows them (see CycleFaultConfig). Each takes
    // effect from the next cycle; the faults of `schedule` come at their times after `originTicks`.
    void delayNextCycle(uint64_t ticks);
    void skipCycles(UInt32 count);
    void jumpSampleTime(int64_t frames);
    // False, changing nothing, outside minBufferFrames … maxBufferFrames or when it is the size already.
    bool setBufferFrames(UInt32 frames);
    void scheduleFaults(const std::vector<CycleFaultConfig>& schedule, uint64_t originTicks);

    // Host time at which the next cycle is due.
    uint64_t nextCycleHostTime() const;
    // Host ticks of one I/O buffer on the device's clock.
    uint64_t cycleTicks() const;
    // Runs one cycle now if the device runs and its next cycle is due by host time `dueBy`: fills the
    // input, calls every started procedure, hands the mixed output on. False when no cycle ran.
    bool runCycle(uint64_t dueBy = std::numeric_limits<uint64_t>::max());

protected:
    // Properties of the whole device answer in every scope, on the main element.
    static bool isDeviceWide(const AudioObjectPropertyAddress& address);
    static bool isDirectionScope(AudioObjectPropertyScope scope);
    // The stream configuration of the direction of `scope`: one buffer a stream, with no data.
    PropertyValue streamConfiguration(AudioObjectPropertyScope scope) const;
    // Whether the device has the property at `address`, for the properties that come from the I/O state
    // kept here (nominal rate, running, buffer size, stream configuration); none for every other
    // selector, which the device itself decides.
    static std::optional<bool> hasIOProperty(const AudioObjectPropertyAddress& address);
    // Reads those properties; false for every other selector. The caller checks the address first.
    bool readIOProperty(const AudioObjectPropertyAddress& address, PropertyValue& out) const;

    // The host time (ticks) of a sample time on the device's clock, and the ticks of one frame now.
    // I/O thread, I/O lock held.
    uint64_t hostTimeAt(double sampleTime) const TOLVI_NONBLOCKING { return hostTimeOfSample(sampleTime); }
    double ticksPerFrame() const TOLVI_NONBLOCKING;
    // Whether what the procedures render here can be heard, so that process taps hear it too.
    virtual bool feedsTaps() const { return true; }
    // The I/O buffer size changed (by a control or a scheduled fault). Called without the I/O lock; for a
    // change on the I/O thread, later on the main queue, as the platform tells listeners,
    // so that what follows the change never waits for a thread that waits for this one.
    virtual void bufferFramesChanged() {}

    // Fills the interleaved input streams for frames starting at sampleTime. I/O thread, I/O lock held.
    virtual void produceInput(AudioBufferList& input, Float64 sampleTime, UInt32 frames) = 0;
    // Receives the sum of all procedures' output. I/O thread, I/O lock held.
    virtual void consumeOutput(AudioBuffers& output, Float64 sampleTime, UInt32 frames) = 0;
    // Whether I/O may start now; a device that is gone refuses.
    virtual bool canRun() const { return true; }
    // After every cycle (also a missed one), on the thread that ran it, I/O lock held. The host's own
    // code, not real-time.
    virtual void cycleEnded() {}

    // For devices whose procedures are each a client of something else (a plug-in's driver). Every
    // procedure has a client number on its device (1, 2, ...). Called with the I/O lock held, or from
    // inside a cycle; a failing status of Created or Starting refuses the call. The default does nothing.
    enum class ClientEvent { Created, Starting, Stopped, Destroyed };
    virtual OSStatus clientChanged(UInt32 /*client*/, ClientEvent /*event*/) { return kAudioHardwareNoError; }
    // Fills the input that one procedure receives, right before it runs (I/O thread, I/O lock held).
    // The default leaves the cycle's shared input from produceInput().
    virtual void produceClientInput(UInt32 /*client*/, AudioBufferList& /*input*/, Float64 /*sampleTime*/,
                                    UInt32 /*frames*/) TOLVI_NONBLOCKING {}

private:
    struct IOProc {
        AudioDeviceIOProcID id;
        AudioDeviceIOProc proc;
        void* clientData;
        UInt32 client = 0;
        bool started = false;
        bool destroyed = false;
        std::unique_ptr<AudioBuffers> output;
        std::shared_ptr<ProcessObject> owner;
    };

    bool insideCycle() const;
    IOProc* find(AudioDeviceIOProcID id);
    bool anyStarted() const;
    uint64_t hostTimeOfSample(double sampleTime) const TOLVI_NONBLOCKING; // I/O lock held
    uint64_t nextCycleHostTimeLocked() const;                             // I/O lock held
    void reanchor();                                                      // I/O lock held
    void fillTimeStamp(AudioTimeStamp& ts, double sampleTime) const;
    // I/O lock held. Applies the scheduled faults that are due by the next cycle; true when the buffer
    // size changed.
    bool armScheduledFaults();
    bool applyBufferFrames(UInt32 frames);
    void applyJump(int64_t frames);
    // One cycle that is missed: the sample time moves on and the device plays silence.
    void missCycle(UInt32 frames);
    void cycleLocked(); // I/O lock held
    void announceBufferChangeLater();

    const StreamLayout layout_;
    std::atomic<UInt32> bufferFrames_;
    std::atomic<double> nominalRate_;
    std::atomic<double> driftPpm_;
    std::atomic<bool> running_{false};
    std::atomic<UInt32> nextClient_{1};

    std::mutex controlMutex_; // serialises starting the device with stopping it
    mutable std::mutex ioMutex_;
    // Guarded by ioMutex_:
    std::vector<std::unique_ptr<IOProc>> procs_;
    UInt32 hardwareStarts_ = 0;
    double nextSample_ = 0;
    double anchorSample_ = 0;
    uint64_t anchorHost_ = 0;
    double anchorRate_ = 0;
    uint64_t epoch_ = 0;        // counts restarts and jumps of the sample times
    uint64_t pendingDelay_ = 0; // ticks the next cycle runs late
    UInt32 pendingSkips_ = 0;
    CycleFaultSchedule schedule_;
    AudioBuffers input_;
    AudioBuffers mix_;
};

} // namespace host
